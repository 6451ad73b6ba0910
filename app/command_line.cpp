/*
 * Turns a command's declared options into a GLib parse and reports the result as operands, a help
 * text or a one-line refusal. Options are declared first; each parse then builds GLib's tables
 * from them and routes every option through one callback, which finds the matching flag or handler
 * by position. That callback and the parse share a state record living on the parse's stack.
 * Handlers run while the words are being read, so some values may already be stored when a later
 * word is refused.
 */
#include "app/command_line.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace app {
namespace {

// What one parse has seen, for the option callbacks (GLib hands them the group's data).
struct ParseState {
    // These two and `names` are parallel: index i means the same option in all three.
    const std::vector<CommandLine::Handler>* handlers;
    const std::vector<bool*>* flags;
    std::vector<std::string> names;  // "--name" of each option, in the order of the handlers
    // Set only when a handler refuses, which lets parse() tell that apart from an error GLib
    // raised itself.
    std::optional<std::string> refusal;
    bool help = false;
};

// GLib passes the option as written in its long form, dashes included, which is why the names are
// stored with them. TRUE continues the parse; FALSE ends it and requires `error` to be set.
gboolean takeOption(const gchar* name, const gchar* value, gpointer data, GError** error) {
    auto* state = static_cast<ParseState*>(data);
    if (std::string(name) == "--help") {
        // Only noted here: the remaining words are still parsed, so a bad option after --help is
        // refused.
        state->help = true;
        return TRUE;
    }
    for (size_t i = 0; i < state->names.size(); ++i) {
        if (state->names[i] != name) continue;
        // A non-null target marks a flag; its handler is empty and must not be called.
        if (bool* set = (*state->flags)[i]) {
            *set = true;
            return TRUE;
        }
        state->refusal = (*state->handlers)[i](value ? value : "");
        if (!state->refusal) return TRUE;
        // The literal variant keeps a percent sign in the handler's text from being read as a
        // format.
        g_set_error_literal(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                            state->refusal->c_str());
        return FALSE;
    }
    return TRUE;
}

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

}  // namespace

CommandLine::CommandLine(std::string usage, std::string summary)
    : usage_(std::move(usage)), summary_(std::move(summary)) {}

// `set` must not be null, since parse() recognises a flag by it, and it must outlive the parsing.
void CommandLine::addFlag(const std::string& name, const std::string& description, bool* set) {
    options_.push_back({name, "", description, nullptr, set, ""});
}

void CommandLine::addOption(const std::string& name, const std::string& valueName,
                            const std::string& description, Handler handler,
                            const std::string& needs) {
    options_.push_back({name, valueName, description, std::move(handler), nullptr, needs});
}

// `operands` changes only when the outcome is Parsed, and `error` only when it is Refused.
CommandLine::Outcome CommandLine::parse(const std::vector<std::string>& args,
                                        std::vector<std::string>& operands,
                                        std::string& error) const {
    std::vector<Handler> handlers;
    std::vector<bool*> flags;
    ParseState state{&handlers, &flags, {}, std::nullopt, false};
    // Every option goes through one callback, which takes values as bytes (FILENAME) and
    // flags without one (NO_ARG); "--help" is one of them, so that GLib prints nothing itself.
    std::vector<GOptionEntry> entries;
    for (const Option& option : options_) {
        handlers.push_back(option.handler);
        flags.push_back(option.set);
        state.names.push_back("--" + option.name);
        const int kind = option.set ? G_OPTION_FLAG_NO_ARG : G_OPTION_FLAG_FILENAME;
        // The entry keeps a pointer to the name, not a copy. It stays valid because options_ does
        // not change during a parse.
        entries.push_back({option.name.c_str(), 0, kind, G_OPTION_ARG_CALLBACK,
                           reinterpret_cast<gpointer>(takeOption), nullptr, nullptr});
    }
    entries.push_back({"help", 0, G_OPTION_FLAG_NO_ARG, G_OPTION_ARG_CALLBACK,
                       reinterpret_cast<gpointer>(takeOption), nullptr, nullptr});
    // Stays null when there are no operands; otherwise GLib allocates the array and it is freed
    // below.
    gchar** remaining = nullptr;
    entries.push_back(
        {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &remaining, nullptr, nullptr});
    // The zeroed entry marks the end of the table for GLib.
    entries.push_back({});

    std::unique_ptr<GOptionContext, ContextDeleter> context(g_option_context_new(nullptr));
    // GLib's own help would print and exit the process.
    g_option_context_set_help_enabled(context.get(), FALSE);
    // Unknown options stay behind in the words, where they are refused by name below.
    g_option_context_set_ignore_unknown_options(context.get(), TRUE);
    GOptionGroup* group = g_option_group_new("rvplayer", "", "", &state, nullptr);
    g_option_group_add_entries(group, entries.data());
    // The context takes ownership of the group, so freeing the context frees both.
    g_option_context_set_main_group(context.get(), group);

    // GLib skips the first word as the program name; without it the first argument would be lost.
    std::vector<const gchar*> words = {"rvplayer"};
    for (const auto& a : args) words.push_back(a.c_str());
    words.push_back(nullptr);
    // GLib removes the words it consumes from the array and frees them, so it gets its own copy.
    gchar** strv = g_strdupv(const_cast<gchar**>(words.data()));
    GError* parseError = nullptr;
    const bool parsed = g_option_context_parse_strv(context.get(), &strv, &parseError);

    Outcome outcome = Outcome::Parsed;
    if (!parsed) {
        if (state.refusal) {
            error = *state.refusal;
        } else {
            // GLib refuses on its own only an option that ends the words without its value.
            error = parseError->message;
            // If "--seek" is the last word, the message becomes "--seek needs a value", or
            // whatever the option declared as its need.
            const std::string last = args.empty() ? "" : args.back();
            for (const Option& option : options_) {
                if (last == "--" + option.name) error = last + " needs " + option.needs;
            }
        }
        g_error_free(parseError);
        outcome = Outcome::Refused;
    } else if (strv[0] && strv[1]) {
        // Operands were collected separately, so a word left after the program name is an unknown
        // option. The first one is named, and this comes before help: "--help --bogus" is refused.
        error = std::string("unknown option ") + strv[1];
        outcome = Outcome::Refused;
    } else if (state.help) {
        std::fputs(help().c_str(), stdout);
        outcome = Outcome::HelpShown;
    } else {
        operands.clear();
        for (gchar** r = remaining; r && *r; ++r) operands.emplace_back(*r);
    }
    // All outcomes pass through here; g_strfreev accepts null.
    g_strfreev(strv);
    g_strfreev(remaining);
    return outcome;
}

std::optional<int> CommandLine::parseOrStop(const std::vector<std::string>& args,
                                            std::vector<std::string>& operands) const {
    std::string error;
    switch (parse(args, operands, error)) {
        case Outcome::Parsed:
            return std::nullopt;
        case Outcome::HelpShown:
            return 0;
        case Outcome::Refused:
            break;
    }
    return refuse(error);
}

int CommandLine::refuse(const std::string& error) const {
    std::fprintf(stderr, "rvplayer: %s\nusage: rvplayer %s\n", error.c_str(), usage_.c_str());
    return 2;
}

std::string CommandLine::help() const {
    std::string text = "usage: rvplayer " + usage_ + "\n\n" + summary_ + "\n";
    if (!options_.empty()) text += "\noptions:\n";
    std::vector<std::string> heads;
    size_t width = 0;
    for (const Option& option : options_) {
        heads.push_back("--" + option.name +
                        (option.valueName.empty() ? "" : " " + option.valueName));
        // The longest head sets the column. With "--min-duration S" (16 characters), "--yuv" (5)
        // gets 16 - 5 + 2 = 13 spaces.
        width = std::max(width, heads.back().size());
    }
    for (size_t i = 0; i < options_.size(); ++i) {
        text += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ') +
                options_[i].description + "\n";
    }
    return text;
}

std::optional<double> parseNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "0.5s" leaves "s" and is refused.
    // Empty text needs its own test, as its end is also a terminator.
    if (text.empty() || !end || *end != '\0') return std::nullopt;
    return value;
}

}  // namespace app
