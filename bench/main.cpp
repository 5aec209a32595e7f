// tavimo-bench SUBCOMMAND ARGS...: runs one measured operation of the program's own code.
#include <cstdio>
#include <map>
#include <string>

#include "bench.h"

namespace tavimo::bench {
namespace {

struct Entry {
    const char* usage;
    Command command;
};

// The table is built on first use. Registrations run during static initialisation in no fixed
// order between files, so a plain global map might not exist yet.
std::map<std::string, Entry>& commands()
{
    static std::map<std::string, Entry> table;
    return table;
}

}  // namespace

Registration::Registration(const char* name, const char* usage, Command command)
{
    // A name registered twice keeps the later entry.
    commands()[name] = Entry{usage, command};
}

}  // namespace tavimo::bench

int main(int argc, char** argv)
{
    using tavimo::bench::commands;
    if (argc >= 2) {
        auto found = commands().find(argv[1]);
        // Shifted by one, so the command finds its own name in argv[0].
        if (found != commands().end())
            return found->second.command(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "usage:\n");
    for (const auto& [name, entry] : commands())
        std::fprintf(stderr, "  tavimo-bench %s %s\n", name.c_str(), entry.usage);
    return 2;
}
