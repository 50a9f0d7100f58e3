// Session lines grouped by their key (the node with its comma) as the scan finds them,
// so that the tally sorts the few keys and the short rests within each key and never
// parses a line again. One SessionGroups per stretch of the logs; any number of them make
// a run.
#ifndef KAVRINT_INTAKE_SESSION_GROUPS_H_
#define KAVRINT_INTAKE_SESSION_GROUPS_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/key_table.h"
#include "intake/rest_rank.h"

namespace kavrint {

// The lines can always be given back as text, in the order they were added, until
// DropAddedOrder.
//
// A part's life runs through its stages in order, each step checked in debug builds:
// kAdding (Reserve, Add..., AppendText), Finish to kFinished (the groups and their
// rests, AppendText), DropAddedOrder to kByGroupOnly (the groups and their rests), and
// Release to kReleased (nothing). Its lines take one of three forms: the ranks of their
// rests (kRanked) while every rest has one, else the rests (kRests), or, once a line
// did not pack, text (kText); the form only moves on in that order.
class SessionGroups {
 public:
  enum class Stage : uint8_t { kAdding, kFinished, kByGroupOnly, kReleased };
  enum class Form : uint8_t { kRanked, kRests, kText };
  Stage stage() const { return stage_; }
  Form form() const { return form_; }

  // Adds one session line, without its line end. REQUIRES: the line holds no zero byte.
  void Add(std::string_view line);
  // The same for a line whose key is its first `key_length` bytes (its node and the
  // first comma) and whose seconds (the integer after its last comma) are known.
  void AddParsed(std::string_view line, size_t key_length, int64_t seconds);
  // The same for a line given as its key and its rest, each packed big-endian with zeros
  // after its end (see session_line.h). REQUIRES: key_length <= kPackedKeyBytes,
  // rest_length <= kPackedRestBytes, neither holds a zero byte.
  void AddPacked(uint64_t key_high, uint64_t key_low, uint32_t key_length, uint64_t rest,
                 uint32_t rest_length, int64_t seconds);
  // Room for `lines` lines without growing (growing large arrays on several threads at
  // once makes them wait for each other in the kernel's memory map), and as many groups.
  // With `huge_pages`, for the one part of a log read as a stream, where page faults are
  // much of the cost: the arrays of the lines (and the one Finish makes) ask for huge
  // pages, and the groups are left to grow.
  void Reserve(size_t lines, bool huge_pages = false);
  // Asks for the hash slot that adding a line of this key reads, so that a run of lines
  // added one after the other does not wait for each slot in turn.
  void PrefetchKey(uint64_t key_high, uint64_t key_low) const;
  // Takes in the last line added, orders the rests by group and gives the pages of the
  // slots and of the rests in the order added back. REQUIRES: called after the last Add
  // and before groups(), rests_by_group() or AppendText are used; no line is added after
  // it.
  void Finish();
  // Gives the pages of every array back, then the arrays: several parts can do so on
  // threads at once, as their pages go without unmapping (which holds up every thread's
  // page faults). Nothing is used after.
  void Release();
  // Gives back the pages of the order in which the lines were added (as Finish does with
  // the rests), once the lines go to the tally by group alone. REQUIRES: after Finish;
  // AppendText is not used afterwards.
  void DropAddedOrder();
  // False once a line did not pack: a key of more than kPackedKeyBytes or a rest after
  // it of more than kPackedRestBytes (or the part grew to 2^29 lines, whose rest bytes
  // fill a group's 32-bit count). From then on the lines are kept as text only, and the
  // tally sorts the run's lines as whole texts.
  bool ok() const { return form_ != Form::kText; }
  int64_t lines() const { return lines_; }
  // Appends the lines as text, each with CR LF, in the order they were added.
  // REQUIRES: DropAddedOrder was not called.
  void AppendText(std::string* out) const;

  // A group's key is its bytes big-endian in two numbers, zeros after its end; keys hold
  // no zero byte, so the numbers give the length too (SessionKeyLength).
  struct Group {
    uint64_t key_high;
    uint64_t key_low;
    int64_t seconds;  // sum of the lines' seconds
    uint32_t lines;
    uint32_t rest_bytes;  // sum of the rests' lengths
  };
  const std::vector<Group>& groups() const {
    assert(ByGroup());
    return groups_;
  }
  // The rests of group g, in the order added: [rests_by_group() + group_first()[g],
  // rests_by_group() + group_first()[g + 1]), or as ranks (see rest_rank.h) at
  // ranks_by_group() when ranked(): then every rest of the part is a blank, one to four
  // digits and a blank, and the part held fewer than kMostRankedGroups groups.
  bool ranked() const {
    assert(ByGroup());
    return form_ == Form::kRanked;
  }
  const uint64_t* rests_by_group() const {
    assert(ByGroup());
    return by_group_.get();
  }
  const uint16_t* ranks_by_group() const {
    assert(ByGroup());
    return ranks_by_group_.get();
  }
  const std::vector<uint32_t>& group_first() const {
    assert(ByGroup());
    return group_first_;
  }
  static constexpr uint32_t kMostRankedGroups = uint32_t{1} << (32 - kRestRankBits);

 private:
  // Whether the lines stand by group: finished, and packed.
  bool ByGroup() const {
    return (stage_ == Stage::kFinished || stage_ == Stage::kByGroupOnly) && ok();
  }
  void TakePending();
  void AddText(std::string_view line);  // in the form kText
  // Turns the ranked lines into rests, once a line's rest has no rank or its group does
  // not fit beside a rank.
  void StopRanking();
  // Turns the grouped lines into text_ once a line does not fit.
  void KeepAsText();
  // A line whose group is looked up on the next call, once the group's cache line that
  // was asked for meanwhile has arrived.
  struct Pending {
    uint64_t hash;
    uint64_t high;
    uint64_t low;
    uint64_t rest;
    uint32_t length;
    uint32_t rest_length;
    int64_t seconds;
  };
  void Take(const Pending& line);
  Pending pending_{};
  bool has_pending_ = false;

  // The groups by key; small, so that it and the groups stay in the processor's
  // second-level cache while a stretch is scanned.
  KeySlots slots_;
  std::vector<Group> groups_;
  // Per line, in the order added, in the form kRanked: its group << kRestRankBits | its
  // rest's rank, four bytes where a rest and its group take twelve (the lines' arrays are
  // much of the memory a run takes new, and new memory costs its pages' setting up).
  // Kept after Finish, so that the lines can still be given back in the order added.
  std::vector<uint32_t> ranked_lines_;
  // Per line, in the order added, in the form kRests: its rest's bytes big-endian (zeros
  // after its end), and its group. Written in sequence, so that adding a line touches
  // few cache lines. Finish puts the rests into by_group_ and gives the pages of these and
  // of the slots back; the lines' groups stay, so that the lines can still be given back
  // in the order added.
  std::vector<uint64_t> rests_;
  std::vector<uint32_t> rest_groups_;
  size_t reserved_lines_ = 0;  // Reserve's
  // Made by Finish: the rests (or their ranks) ordered by group, and where each group's
  // begin.
  std::unique_ptr<uint64_t[]> by_group_;
  std::unique_ptr<uint16_t[]> ranks_by_group_;
  std::vector<uint32_t> group_first_;
  Stage stage_ = Stage::kAdding;
  Form form_ = Form::kRanked;
  bool huge_pages_ = false;  // Reserve's
  std::string text_;         // all lines, in the form kText
  int64_t lines_ = 0;
  uint64_t text_bytes_ = 0;  // of the lines as text, each with CR LF
};

// What the scan hands to the tally: the grouped lines of every stretch of the logs, in
// file order. Empty when the scan wrote the lines into "KVRT.$$$" as text (some did not
// fit the groups); otherwise the scan left that file empty and the tally writes them
// there, sorted.
struct ScannedSessions {
  std::vector<SessionGroups> parts;
};

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_SESSION_GROUPS_H_
