/*
 * Lets a subcommand join the program from its own source file. The macro defines a static
 * Registration there, whose constructor hands over name, usage text and function during static
 * initialisation, before main looks anything up.
 */
#pragma once
// tavimo-bench subcommands register themselves here, one file per measured operation.

#include <chrono>

namespace tavimo::bench {

using Command = int (*)(int argc, char** argv);  // argv[0] is the subcommand's name

struct Registration {
    Registration(const char* name, const char* usage, Command command);
};

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tavimo::bench

// The function's name is pasted into the variable's, so pass a plain identifier, without a
// namespace qualifier.
#define TAVIMO_BENCH_COMMAND(name, usage, function)                                                                    \
    static const ::tavimo::bench::Registration tavimoBenchRegistration_##function                                      \
    {                                                                                                                  \
        name, usage, function                                                                                          \
    }
