# The per-node tally of session seconds as a sysop would write it without the program:
# every "Seconds:" line from column 19 on, its node the last word cut before "@", its
# seconds read from column 33; the three excluded nodes skipped.
#
#   LC_ALL=C awk -f bench/tally.awk LOG > tally.txt
{ sub(/\r$/, "") }
index(substr($0, 19), "Seconds:") > 0 {
  node = $NF
  sub(/@.*/, "", node)
  if (node == "0/0" || node == "1:0/0" || node == "BBS") next
  seconds[node] += substr($0, 33) + 0
}
END {
  for (node in seconds) printf "%s, %d , %.7g \r\n", node, seconds[node], seconds[node] / 60
}
