// Every test program shares one main() (test_main.cpp): it makes the calling thread the main
// run loop's thread, runs the program's own set-up, then the tests. A program that needs more
// than that says so once, at namespace scope in one of its files:
//
//   static auto& program = rvtest::testProgram().withKeyringSession().setUp([] { ... });
#pragma once

#include <functional>

namespace rvtest {

class TestProgram {
  public:
    // Run inside a private D-Bus session with an unlocked keyring of its own (see
    // keyring_session.h); the program re-executes itself once.
    TestProgram& withKeyringSession() {
        keyringSession_ = true;
        return *this;
    }
    // Run inside a private D-Bus session of its own, without a keyring.
    TestProgram& withSessionBus() {
        sessionBus_ = true;
        return *this;
    }
    // After the main run loop exists and the test flags are parsed, before the first test.
    TestProgram& setUp(std::function<void()> work) {
        setUp_ = std::move(work);
        return *this;
    }
    // After the last test.
    TestProgram& tearDown(std::function<void()> work) {
        tearDown_ = std::move(work);
        return *this;
    }

    bool keyringSession() const { return keyringSession_; }
    bool sessionBus() const { return sessionBus_ || keyringSession_; }
    void runSetUp() const {
        if (setUp_) setUp_();
    }
    void runTearDown() const {
        if (tearDown_) tearDown_();
    }

  private:
    bool keyringSession_ = false;
    bool sessionBus_ = false;
    std::function<void()> setUp_;
    std::function<void()> tearDown_;
};

// The program's one description.
TestProgram& testProgram();

}  // namespace rvtest
