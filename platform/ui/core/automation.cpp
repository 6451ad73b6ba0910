/*
 * Turns text commands into synthetic touches, keys, rotations, drops, screenshots and view-tree
 * dumps for the running application. One parser carries out the immediate part of a command and
 * reports through output values whether the caller still has to wait, poll a condition or quit.
 * Two drivers share it: the blocking one runs the main loop inside the call until the command is
 * done, while the application-run one chains posted blocks and timers so that it never nests the
 * loop. Touch events are delivered back to back, and only their timestamps, taken from a private
 * clock that may run ahead of real time, express holds, pauses and speed.
 */
#include "platform/ui/core/automation.h"

#include <SDL2/SDL_video.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/gesture_arena.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "platform/ui/core/motion.h"
#include "platform/ui/core/view_controller.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

// A tap holds the finger down this long; successive commands leave this much time between
// them so that two tap commands are never taken for a double tap.
constexpr double kTapHoldSeconds = 0.05;
// Pause between the release of the first tap and the second press; with the two holds a double tap
// spans 0.05 + 0.1 + 0.05 = 0.2 s of event time.
constexpr double kDoubleTapGapSeconds = 0.1;
constexpr double kGapAfterGesture = TapGestureRecognizer::kMaxTapInterval + 0.05;
// How often an application-run script looks whether the application has settled.
constexpr double kSettlePollSeconds = 0.01;

// The cast drops any fraction of a clock tick.
Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Strips blanks and line ends, including the "\r" a script with Windows line endings leaves
// behind. A string of nothing else gives an empty result, and past that test the second search
// must find something.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Succeeds only when exactly `count` numbers remain: for a count of 2, "10 20" passes while "10"
// and "10 20 30" both fail. `out` may be partly written on failure, so callers read it only after
// a true answer.
bool parseNumbers(std::istringstream& in, double* out, int count) {
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    std::string extra;
    return !(in >> extra);
}

struct Command {
    std::string verb;
    std::string rest;  // the line after the verb, trimmed
};

// "  tap  10 20 " becomes verb "tap" and rest "10 20". Spaces inside the rest survive, which lets
// paths and view names contain them.
Command split(const std::string& line) {
    Command c;
    const std::string t = trim(line);
    const auto space = t.find_first_of(" \t");
    // Without a space the position is npos and substr takes the whole line as the verb.
    c.verb = t.substr(0, space);
    if (space != std::string::npos) c.rest = trim(t.substr(space));
    return c;
}

// The line is trimmed first, so an indented '#' starts a comment too; a '#' after a command does
// not.
bool isBlank(const std::string& line) {
    const std::string t = trim(line);
    return t.empty() || t[0] == '#';
}

// The effective visibility of a view on screen.
bool shown(const View& v) {
    // One hidden or nearly transparent ancestor is enough to hide the view. Each alpha is tested
    // by itself, not multiplied along the chain: 0.05 inside 0.05 still counts as shown.
    for (const View* p = &v; p; p = p->superview().get())
        if (p->isHidden() || p->alpha() < 0.01) return false;
    return v.window() != nullptr;
}

// Walks the tree parent first, then subviews in order, and appends every match. tapView relies on
// this order when it searches from the back.
void collectNamed(const View::Ptr& v, const std::string& name, std::vector<View::Ptr>& out) {
    if (v->name() == name) out.push_back(v);
    for (auto& sub : v->subviews()) collectNamed(sub, name, out);
}

}  // namespace

// A script run by the application, one command at a time between turns of the run loop.
struct Automation::Script {
    // Lines not yet run. A script file fills this before the first command; standard input adds to
    // it while commands run.
    std::deque<std::string> lines;
    bool endOfInput = false;
    // Set when the queue ran dry before the input ended. No command is scheduled in that state, so
    // whoever adds a line or ends the input has to clear it and call scheduleNext().
    bool waitingForInput = false;
    // Once set, blocks of scheduleNext() that are still queued do nothing.
    bool finished = false;
    // Counts every line taken from the queue, blank ones and comments included, so messages match
    // the numbering of the script.
    int lineNumber = 0;
    // The timer that the current command is waiting on, kept here so that the destructor can stop
    // it.
    std::shared_ptr<foundation::Timer> timer;
    Clock::time_point settleDeadline;
};

Automation::Automation() = default;

Automation::~Automation() {
    // The timer's callback captures `this`, so it must not fire after the driver is gone.
    if (script_ && script_->timer) script_->timer->invalidate();
}

Window* Automation::window(std::string* error) const {
    Window* w = Application::shared().keyWindow().get();
    if (!w && error) *error = "there is no window";
    return w;
}

// Moves the event clock forward and returns it. It first catches up with real time if it has
// fallen behind, but is never pulled back when earlier gestures have pushed it ahead, which keeps
// timestamps from decreasing.
Clock::time_point Automation::nextTime(double advanceSeconds) {
    const Clock::time_point now = Clock::now();
    if (clock_ < now) clock_ = now;
    clock_ += toDuration(advanceSeconds);
    return clock_;
}

// All four sources must be quiet at once: undecided gestures, animations, screen transitions and
// running motions.
bool Automation::isSettled() {
    return !GestureArena::shared().pending() && !animationsRunning() &&
           !ViewController::anyTransitionRunning() && Motion::runningCount() == 0;
}

bool Automation::settle() {
    auto& loop = foundation::RunLoop::main();
    bool done = loop.runUntil([] { return isSettled(); }, kSettleTimeout);
    // Completions of what just ended are queued for the next turn.
    loop.runPending();
    // The answer was taken before that extra turn, so anything the turn starts is not waited for.
    return done;
}

// --- Commands ---------------------------------------------------------------------------------

static bool insideScreen(Point p, std::string* error) {
    const Rect screen = Screen::main().bounds();
    // The far edges are excluded: on a screen 800 points wide, x = 799.5 is accepted and x = 800
    // is refused.
    if (p.x < 0 || p.y < 0 || p.x >= screen.width() || p.y >= screen.height()) {
        if (error) *error = "the point is outside the screen " + toString(screen);
        return false;
    }
    return true;
}

// Press at T, release at T + 0.05, both delivered immediately without sleeping. A recognizer sees
// the hold only through the timestamps.
bool Automation::tap(Point p, std::string* error) {
    Window* w = window(error);
    if (!w || !insideScreen(p, error)) return false;
    w->touchDown(p, nextTime(0));
    w->touchUp(p, nextTime(kTapHoldSeconds));
    // Sends no event; it only moves the clock so that the next command's press lies beyond the tap
    // interval.
    nextTime(kGapAfterGesture);
    return true;
}

// Event times are T, T + 0.05, T + 0.15 and T + 0.20, all at the same point. Calling tap() twice
// would not do, because it puts the long gap after each tap.
bool Automation::doubleTap(Point p, std::string* error) {
    Window* w = window(error);
    if (!w || !insideScreen(p, error)) return false;
    w->touchDown(p, nextTime(0));
    w->touchUp(p, nextTime(kTapHoldSeconds));
    w->touchDown(p, nextTime(kDoubleTapGapSeconds));
    w->touchUp(p, nextTime(kTapHoldSeconds));
    nextTime(kGapAfterGesture);
    return true;
}

// Sends a press, evenly spaced moves and a release. Only the starting point has to be on the
// screen; the moves may leave it, as a left swipe from x = 50 does when it ends at x = -70.
bool Automation::drag(Point from, Point delta, double seconds, std::string* error) {
    Window* w = window(error);
    if (!w || !insideScreen(from, error)) return false;
    // The small subtraction keeps rounding noise from adding a step: 0.1 s at 60 events a second
    // gives 6 moves, even if the division lands a hair above 6. A duration of 0 still gives one
    // move.
    const int steps = std::max(1, static_cast<int>(std::ceil(seconds / kDragStepSeconds - 1e-9)));
    const Clock::time_point start = nextTime(0);
    w->touchDown(from, start);
    Point last = from;
    Clock::time_point t = start;
    for (int i = 1; i <= steps; ++i) {
        // Position and time are computed from the start instead of being summed up, so errors do
        // not accumulate and the last step (f = 1) covers the full delta.
        const double f = static_cast<double>(i) / steps;
        last = from + delta * f;
        t = start + toDuration(seconds * f);
        w->touchMove(last, t);
    }
    // The release shares the place and time of the last move, so the finger does not appear to
    // rest before lifting.
    w->touchUp(last, t);
    // The move times did not go through nextTime(), so the clock has to be brought up to the last
    // one before the gap is added.
    clock_ = t;
    nextTime(kGapAfterGesture);
    return true;
}

// Turns a speed into a duration. The sign of the velocity is ignored, since the direction comes
// from `delta`: DX = -200 at VX = 400 takes 0.5 s, which drag() splits into 30 moves.
bool Automation::pan(Point from, Point delta, double velocityX, std::string* error) {
    const double vx = std::fabs(velocityX);
    const double seconds = (delta.x != 0 && vx > 0) ? std::fabs(delta.x) / vx : kDefaultPanSeconds;
    return drag(from, delta, seconds, error);
}

bool Automation::swipeLeft(Point from, std::string* error) {
    // 120 points in 0.1 s is 1200 points per second, sent as 6 moves of 20 points.
    return drag(from, {-kSwipeDistance, 0}, kSwipeSeconds, error);
}

bool Automation::tapView(const std::string& name, std::string* error) {
    Window* w = window(error);
    if (!w) return false;
    std::vector<View::Ptr> named;
    collectNamed(w->shared_from_this(), name, named);
    // Views later in drawing order are on top.
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
        if (!shown(**it)) continue;
        const Rect f = (*it)->screenFrame();
        // The tap goes to the middle of the part on the screen, not of the whole frame: a view
        // reaching from x = -50 to x = 50 is tapped at x = 25. Otherwise the point could fall
        // outside the screen and be refused.
        const Rect visible = f.intersection(Screen::main().bounds());
        if (visible.isEmpty()) continue;
        return tap(visible.center(), error);
    }
    if (error)
        *error = named.empty() ? "no view is named \"" + name + "\""
                               : "the view named \"" + name + "\" is not visible";
    return false;
}

bool Automation::key(const std::string& name, std::string* error) {
    KeyEvent e;
    e.name = name;
    e.key = keyFromName(name);
    // Key::Other is what marks a name as unknown here, so a key that maps to it cannot be pressed
    // from a script.
    if (e.key == Key::Other) {
        if (error) *error = "unknown key \"" + name + "\"";
        return false;
    }
    Application::shared().pressKey(e);
    return true;
}

// A refused turn is logged but still counts as success, so a script goes on after it.
bool Automation::rotate(bool clockwise, std::string*) {
    if (!Application::shared().rotate(clockwise))
        foundation::log("automation: the screen did not turn (the top screen refused)");
    return true;
}

bool Automation::drop(const std::filesystem::path& path, std::string* error) {
    if (!window(error)) return false;
    // A file manager hands over absolute paths.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If the absolute path cannot be determined, the path is passed on as it was given.
    Application::shared().dropFile(ec ? path : absolute);
    return true;
}

bool Automation::screenshot(const std::filesystem::path& path, std::string* error) {
    Window* w = window(error);
    return w && w->writeScreenshot(path, error);
}

nlohmann::json Automation::dumpTree() const {
    Window* w = Application::shared().keyWindow().get();
    // Without a window the result is an empty object. dump() tests for the window first, so it
    // reports an error instead of writing that.
    if (!w) return nlohmann::json::object();
    nlohmann::json tree = w->dump();
    tree["orientation"] = orientationName(Application::shared().interfaceOrientation());
    // Which desktop the window is on (offscreen, x11, wayland), so that a run can tell.
    const char* driver = SDL_GetCurrentVideoDriver();
    tree["videoDriver"] = driver ? driver : "";
    return tree;
}

bool Automation::dump(const std::string& path, std::string* error) {
    if (!window(error)) return false;
    const std::string text = dumpTree().dump(2) + "\n";
    if (path == "-") {
        std::cout << text << std::flush;
        return true;
    }
    std::ofstream out(path);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails only at that point is
    // noticed as well. A file that could not be opened ends in the same branch.
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

void Automation::wait(int milliseconds) {
    // The condition is never true, so the loop runs for the whole time. A negative time is treated
    // as 0.
    foundation::RunLoop::main().runUntil([] { return false; },
                                         std::chrono::milliseconds(std::max(0, milliseconds)));
}

// One match among several visible views of the same name is enough. The comparison is strict, and
// views whose dump has no numeric "value" are passed over.
bool Automation::valueAbove(const std::string& name, double threshold) {
    Window* w = Application::shared().keyWindow().get();
    if (!w) return false;
    std::vector<View::Ptr> named;
    collectNamed(w->shared_from_this(), name, named);
    for (const View::Ptr& v : named) {
        if (!shown(*v)) continue;
        const nlohmann::json d = v->dump();
        const auto value = d.find("value");
        if (value != d.end() && value->is_number() && value->get<double>() > threshold) return true;
    }
    return false;
}

// Runs the immediate part of a command; `waitMs` is set for wait and wait-value, and `until`
// for wait-value (the callers carry the waiting out their own way). Answers false with `error`
// set for a bad or failed command.
static bool perform(Automation& a, const std::string& line, int& waitMs,
                    std::function<bool()>& until, bool& quit, std::string* error) {
    // Callers read these outputs to choose how to wait: -1 with no condition means "let the
    // application settle". They are reset here so that nothing remains from an earlier command.
    waitMs = -1;
    until = nullptr;
    quit = false;
    const Command c = split(line);
    std::istringstream in(c.rest);
    // Sized for pan, which takes the most numbers. The entries are uninitialised, so the range
    // checks below rely on parseNumbers() being evaluated first.
    double n[5];
    auto bad = [&](const char* usage) {
        if (error) *error = std::string("usage: ") + usage;
        return false;
    };
    if (c.verb == "wait") {
        if (!parseNumbers(in, n, 1) || n[0] < 0) return bad("wait MS");
        // Fractions are cut off: "wait 12.7" waits 12 ms.
        waitMs = static_cast<int>(n[0]);
        return true;
    }
    if (c.verb == "wait-value") {
        std::string name;
        // The name is read as a single word because numbers follow it, so unlike in tap-view it
        // cannot contain spaces.
        if (!(in >> name) || !parseNumbers(in, n, 2) || n[1] < 0)
            return bad("wait-value NAME VALUE MS");
        const double threshold = n[0];
        waitMs = static_cast<int>(n[1]);
        // Captures copies, since the condition is called after this function has returned.
        until = [name, threshold] { return Automation::valueAbove(name, threshold); };
        return true;
    }
    if (c.verb == "tap") {
        if (!parseNumbers(in, n, 2)) return bad("tap X Y");
        return a.tap({n[0], n[1]}, error);
    }
    if (c.verb == "double-tap") {
        if (!parseNumbers(in, n, 2)) return bad("double-tap X Y");
        return a.doubleTap({n[0], n[1]}, error);
    }
    if (c.verb == "pan") {
        if (!parseNumbers(in, n, 5)) return bad("pan X Y DX DY VX");
        return a.pan({n[0], n[1]}, {n[2], n[3]}, n[4], error);
    }
    if (c.verb == "swipe-left") {
        if (!parseNumbers(in, n, 2)) return bad("swipe-left X Y");
        return a.swipeLeft({n[0], n[1]}, error);
    }
    if (c.verb == "tap-view") {
        if (c.rest.empty()) return bad("tap-view NAME");
        return a.tapView(c.rest, error);
    }
    if (c.verb == "key") {
        if (c.rest.empty()) return bad("key NAME");
        return a.key(c.rest, error);
    }
    if (c.verb == "rotate") {
        if (c.rest != "left" && c.rest != "right") return bad("rotate left|right");
        return a.rotate(c.rest == "right", error);
    }
    if (c.verb == "drop") {
        if (c.rest.empty()) return bad("drop PATH");
        return a.drop(c.rest, error);
    }
    if (c.verb == "screenshot") {
        if (c.rest.empty()) return bad("screenshot PATH");
        return a.screenshot(c.rest, error);
    }
    if (c.verb == "dump") {
        if (c.rest.empty()) return bad("dump PATH");
        return a.dump(c.rest, error);
    }
    if (c.verb == "quit") {
        if (!c.rest.empty()) return bad("quit");
        quit = true;
        return true;
    }
    if (error) *error = "unknown command \"" + c.verb + "\"";
    return false;
}

bool Automation::execute(const std::string& line, std::string* error) {
    if (isBlank(line)) return true;
    int waitMs = -1;
    std::function<bool()> until;
    bool quit = false;
    if (!perform(*this, line, waitMs, until, quit, error)) return false;
    // quit_ is only recorded here; ending the application is left to the caller. Nothing is waited
    // for.
    if (quit) {
        quit_ = true;
        return true;
    }
    // Tested before waitMs because wait-value sets both, and there waitMs is the time limit.
    // Neither kind of wait is followed by settling.
    if (until) {
        if (foundation::RunLoop::main().runUntil(until, std::chrono::milliseconds(waitMs)))
            return true;
        if (error) *error = "waited " + std::to_string(waitMs) + " ms in vain";
        return false;
    }
    if (waitMs >= 0) {
        wait(waitMs);
        return true;
    }
    if (!settle()) {
        if (error) *error = "the application did not settle";
        return false;
    }
    return true;
}

bool Automation::executeScript(std::istream& in, std::string* error) {
    std::string line;
    int number = 0;
    // quit_ is tested before reading, so lines after quit stay in the stream. Nothing resets the
    // flag: once quit has run, another script given to this object succeeds without running a
    // line.
    while (!quit_ && std::getline(in, line)) {
        ++number;
        std::string e;
        if (!execute(line, &e)) {
            if (error) *error = "line " + std::to_string(number) + ": " + e;
            return false;
        }
    }
    return true;
}

// --- Scripts run by the application -----------------------------------------------------------

bool Automation::startScript(const std::string& source, std::string* error) {
    script_ = std::make_shared<Script>();
    if (source == "-") {
        // Standard input is read on a thread of its own so the application keeps running
        // while the next line is typed; each line is handed to the main thread.
        std::weak_ptr<Script> weak = script_;
        // The thread only reads and posts; the Script's fields are touched on the main thread
        // alone and so need no lock. It is detached because joining it could block until more
        // input arrives.
        std::thread([this, weak] {
            std::string line;
            auto& loop = foundation::RunLoop::main();
            while (std::getline(std::cin, line)) {
                loop.post([this, weak, line] {
                    // Locking fails once the script has been released, and the late line is then
                    // dropped without using `this`.
                    if (auto s = weak.lock()) {
                        s->lines.push_back(line);
                        if (s->waitingForInput) {
                            // Cleared before scheduling so that only one chain of commands runs:
                            // if two lines arrive while the script waits, the first restarts it
                            // and the second is just queued.
                            s->waitingForInput = false;
                            scheduleNext();
                        }
                    }
                });
            }
            loop.post([this, weak] {
                if (auto s = weak.lock()) {
                    s->endOfInput = true;
                    // If the script is already waiting, it needs one more turn to notice the end
                    // and quit with status 0.
                    if (s->waitingForInput) {
                        s->waitingForInput = false;
                        scheduleNext();
                    }
                }
            });
        }).detach();
    } else {
        std::ifstream in(source);
        if (!in) {
            if (error) *error = "cannot read the script " + source;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) script_->lines.push_back(line);
        // The whole file is in the queue, so an empty queue means the end and the script never
        // waits for input.
        script_->endOfInput = true;
    }
    scheduleNext();
    return true;
}

// Posts a block that takes one command and arranges its own successor: each waiting branch starts
// a timer whose callback calls this again. There must be exactly one such call per completed
// command, or two chains would work through the queue together.
void Automation::scheduleNext() {
    auto script = script_;
    if (!script || script->finished) return;
    // Every command runs on a turn of its own, after whatever the previous one started.
    foundation::RunLoop::main().post([this, script] {
        // The script may have finished between the posting of this block and its turn.
        if (script->finished) return;
        auto finish = [&](int status) {
            script->finished = true;
            Application::shared().quit(status);
        };
        while (!script->lines.empty() && isBlank(script->lines.front())) {
            script->lines.pop_front();
            ++script->lineNumber;
        }
        if (script->lines.empty()) {
            if (script->endOfInput) {
                finish(0);
            } else {
                script->waitingForInput = true;
            }
            return;
        }
        // Copied, because the pop destroys the original.
        const std::string line = script->lines.front();
        script->lines.pop_front();
        ++script->lineNumber;
        // The stall report names a long command by its line.
        foundation::RunLoop::main().markWork("automation", line);
        int waitMs = -1;
        std::function<bool()> until;
        bool quit = false;
        std::string error;
        if (!perform(*this, line, waitMs, until, quit, &error)) {
            foundation::log("automation: line %d: %s", script->lineNumber, error.c_str());
            finish(1);
            return;
        }
        if (quit) {
            quit_ = true;
            finish(0);
            return;
        }
        if (until) {
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
            // Polls with a timer instead of calling runUntil(), which would run the main loop
            // inside one of its own turns.
            script->timer = foundation::Timer::scheduled(
                kSettlePollSeconds, true,
                [this, script, until, deadline, waitMs](foundation::Timer& t) {
                    // The condition is tested before the deadline, so a value that is reached by
                    // the last poll still counts.
                    if (until()) {
                        // The timer repeats, so it is stopped before the next command is
                        // scheduled; another firing would start a second chain.
                        t.invalidate();
                        scheduleNext();
                    } else if (Clock::now() > deadline) {
                        t.invalidate();
                        foundation::log("automation: line %d: waited %d ms in vain",
                                        script->lineNumber, waitMs);
                        script->finished = true;
                        Application::shared().quit(1);
                    }
                });
            return;
        }
        if (waitMs >= 0) {
            // Fires once and moves straight on to the next command, without a settling check.
            script->timer = foundation::Timer::scheduled(
                waitMs / 1000.0, false, [this](foundation::Timer&) { scheduleNext(); });
            return;
        }
        // The counterpart of settle() for scripts. The first check comes one poll interval after
        // the command, which gives posted work a chance to begin.
        script->settleDeadline = Clock::now() + kSettleTimeout;
        script->timer = foundation::Timer::scheduled(
            kSettlePollSeconds, true, [this, script](foundation::Timer& t) {
                if (isSettled()) {
                    t.invalidate();
                    scheduleNext();
                } else if (Clock::now() > script->settleDeadline) {
                    t.invalidate();
                    foundation::log("automation: line %d: the application did not settle",
                                    script->lineNumber);
                    script->finished = true;
                    Application::shared().quit(1);
                }
            });
    });
}

}  // namespace ui
