#pragma once

// How the programs answer their command lines before any work: --help or -h prints the usage on standard
// output and exits 0; a wrong command line gets what is wrong and the usage on standard error.

#include <cstdint>
#include <initializer_list>
#include <string>

// True when an argument is --help or -h.
bool helpAsked(int argc, char** argv);

// For a program that takes from fewest to most plain arguments and no options: the exit status when the
// command line was answered here (the usage for --help; a refusal of an option or a wrong count), or -1 to run.
int answerPlainCommandLine(int argc, char** argv, int fewest, int most, const char* usage);

// Prints "<program>: <problem>" and the usage on standard error.
void refuseCommandLine(const char* program, const std::string& problem, const char* usage);

// For an argument that no option took, in a program of one world and an --out frame: the world when none was
// given yet (the answer is then empty), else what is wrong: an option of valued without its value, an unknown
// option or a second world.
std::string takeWorldArgument(const std::string& argument, std::initializer_list<const char*> valued,
                              std::string& world);
// After the last argument: what the command line lacks of the world and the --out frame; empty for nothing.
std::string missingWorldOrOut(const std::string& world, const std::string& out);

// Reads "WIDTHxHEIGHT" with sides from 1 to the largest given; else false with what is wrong in problem.
bool parseFrameSize(const std::string& text, int32_t largestWidth, int32_t largestHeight, int32_t& width,
                    int32_t& height, std::string& problem);
