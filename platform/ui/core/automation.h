// Automation: drives the application as a person would, one command a line.
//
//   wait MS                 let the application run for MS milliseconds
//   wait-value NAME V MS    let the application run until the value of the visible view
//                           named NAME (a slider's position) is above V; fails when it is not
//                           within MS milliseconds
//   tap X Y                 one finger tap at (X, Y) screen points
//   double-tap X Y          two quick taps there
//   pan X Y DX DY VX        press at (X, Y), drag by (DX, DY) at VX points per second
//                           horizontally (the drag's duration is |DX| ÷ VX; 0.25 s when DX or
//                           VX is 0), release
//   swipe-left X Y          a quick drag 120 points to the left from (X, Y)
//   tap-view NAME           tap the centre of the visible view named NAME (the topmost one
//                           when several share the name)
//   key NAME                press a key: Escape, Space, Return, Left, Right, Up, Down, Tab,
//                           Backspace, AudioPlay, AudioNext, AudioPrev, AudioStop
//   rotate left|right       turn the device a quarter turn (the top screen may refuse)
//   drop PATH               drop the file or folder PATH on the window, as from a file
//                           manager (what the application makes of it may come later: a
//                           file is looked at on a worker first)
//   screenshot PATH         the composited screen as PNG (screen pixels)
//   dump PATH               the view tree as JSON (see View::dump), "-" for standard output
//   quit                    end the application
//
// Blank lines and lines starting with '#' are skipped. Every command except wait lets the
// application settle before the next command runs: gestures that wait for another to fail
// decide, animations and screen transitions finish (for at most kSettleTimeout). A command
// that fails (bad syntax, no such view, a file that cannot be written) is reported on the
// console with its line number; a script run by the application then ends it with status 1.
//
// Tests use the same driver in-process: execute() runs one command and returns when it is
// done, running the main run loop meanwhile.
#pragma once

#include <chrono>
#include <filesystem>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"

namespace ui {

class Window;

class Automation {
  public:
    static constexpr std::chrono::milliseconds kSettleTimeout{5000};
    static constexpr double kSwipeDistance = 120.0;
    static constexpr double kSwipeSeconds = 0.1;
    static constexpr double kDefaultPanSeconds = 0.25;
    // Time between the events of a synthetic drag.
    static constexpr double kDragStepSeconds = 1.0 / 60.0;

    Automation();
    ~Automation();

    // --- In-process use (tests): each call returns when the command is done ---------------
    // Parses and runs one command line; answers false with `error` set when it failed.
    bool execute(const std::string& line, std::string* error = nullptr);
    // Runs a whole script; stops at the first failure or at quit.
    bool executeScript(std::istream& in, std::string* error = nullptr);

    void wait(int milliseconds);
    // Whether a visible view named `name` shows a value above `threshold` (see View::dump).
    static bool valueAbove(const std::string& name, double threshold);
    bool tap(Point p, std::string* error = nullptr);
    bool doubleTap(Point p, std::string* error = nullptr);
    bool pan(Point from, Point delta, double velocityX, std::string* error = nullptr);
    bool swipeLeft(Point from, std::string* error = nullptr);
    bool tapView(const std::string& name, std::string* error = nullptr);
    bool key(const std::string& name, std::string* error = nullptr);
    bool rotate(bool clockwise, std::string* error = nullptr);
    bool drop(const std::filesystem::path& path, std::string* error = nullptr);
    bool screenshot(const std::filesystem::path& path, std::string* error = nullptr);
    bool dump(const std::string& path, std::string* error = nullptr);
    // The tree that dump writes: the key window's view tree.
    nlohmann::json dumpTree() const;
    // Whether quit has been executed.
    bool quitRequested() const { return quit_; }

    // Whether gestures, animations and transitions have settled.
    static bool isSettled();
    // Runs the main run loop until settled (at most kSettleTimeout); answers whether it did.
    static bool settle();

    // --- Scripts run by the application -----------------------------------------------------
    // Starts running a script asynchronously on the main run loop (a path, or "-" for
    // standard input, read on a thread of its own). At the end of the script (or at quit,
    // or at the first failure) it calls Application::quit with 0 (1 after a failure).
    bool startScript(const std::string& source, std::string* error = nullptr);

  private:
    struct Script;
    // The key window, or nullptr (with `error` set).
    Window* window(std::string* error) const;
    // Input events of this driver get their own timestamps, never earlier than the last one.
    std::chrono::steady_clock::time_point nextTime(double advanceSeconds);
    bool drag(Point from, Point delta, double seconds, std::string* error);
    void scheduleNext();

    std::chrono::steady_clock::time_point clock_{};
    bool quit_ = false;
    std::shared_ptr<Script> script_;
};

}  // namespace ui
