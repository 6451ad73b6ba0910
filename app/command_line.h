// The options of one rvplayer command, parsed with GLib's GOptionContext: "--name value" and
// "--name=value" both work, "--" ends the options, and "--help" prints the usage and every
// option. Values and operands are handed over as the bytes given, never converted from the
// locale's encoding (file names need not be text).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

class CommandLine {
  public:
    // Checks and keeps an option's value; answers why it is refused, or nothing.
    using Handler = std::function<std::optional<std::string>(const std::string& value)>;

    enum class Outcome { Parsed, HelpShown, Refused };

    // `usage` is the usage line after "rvplayer " ("--probe FILE"); `summary` says in one
    // sentence what the command does, for --help.
    CommandLine(std::string usage, std::string summary);

    // An option without a value: `*set` becomes true when it is given.
    void addFlag(const std::string& name, const std::string& description, bool* set);
    // An option with a value, handed to `handler`. A missing value is refused with
    // "<name> needs <needs>".
    void addOption(const std::string& name, const std::string& valueName,
                   const std::string& description, Handler handler,
                   const std::string& needs = "a value");

    // Parses the words after the command's own flag. Words that are no option (and all after
    // "--") land in `operands`. HelpShown: the help went to standard output. Refused: `error`
    // says why (an unknown option, a missing or refused value).
    Outcome parse(const std::vector<std::string>& args, std::vector<std::string>& operands,
                  std::string& error) const;

    // parse(), then the command's exit status when it must stop: 0 after --help, 2 after a
    // refusal, which is printed with the usage on standard error. Nothing: go on.
    std::optional<int> parseOrStop(const std::vector<std::string>& args,
                                   std::vector<std::string>& operands) const;

    // Prints `error` with the usage on standard error and answers the exit status 2, for a
    // command that refuses its operands after parsing.
    int refuse(const std::string& error) const;

    const std::string& usage() const { return usage_; }
    std::string help() const;

  private:
    struct Option {
        std::string name;  // without the dashes
        std::string valueName;
        std::string description;
        Handler handler;  // empty for a flag
        bool* set = nullptr;
        std::string needs;
    };

    std::string usage_;
    std::string summary_;
    std::vector<Option> options_;
};

// A decimal number as a whole word ("0.5", "12"); nothing for anything else.
std::optional<double> parseNumber(const std::string& text);

}  // namespace app
