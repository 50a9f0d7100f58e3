/*
 * Hands the arguments to RunProgram, whose result becomes the exit code.
 */
#include "shell/app.h"

int main(int argc, char** argv) { return kavrint::RunProgram(argc, argv); }
