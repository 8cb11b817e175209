#pragma once

// How the programs answer their command lines before any work: --help or -h prints the usage on standard
// output and exits 0; a wrong command line gets what is wrong and the usage on standard error.

#include <cstdint>
#include <string>

// True when an argument is --help or -h.
bool helpAsked(int argc, char** argv);

// For a program that takes from fewest to most plain arguments and no options: the exit status when the
// command line was answered here (the usage for --help; a refusal of an option or a wrong count), or -1 to run.
int answerPlainCommandLine(int argc, char** argv, int fewest, int most, const char* usage);

// Prints "<program>: <problem>" and the usage on standard error.
void refuseCommandLine(const char* program, const std::string& problem, const char* usage);

// Reads "WIDTHxHEIGHT" with sides from 1 to the largest given; else false with what is wrong in problem.
bool parseFrameSize(const std::string& text, int32_t largestWidth, int32_t largestHeight, int32_t& width,
                    int32_t& height, std::string& problem);
