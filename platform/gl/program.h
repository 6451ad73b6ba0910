// A linked GLSL ES program, built from the sources of its two shaders. Every drawer of the
// process (the compositor of the user interface and the video surface) builds its programs
// here, so that a shader the driver refuses is reported the same way everywhere: one line with
// the driver's own info log, which names the line and the fault.
//
// Needs the shared gl::Context current (main thread), also when the program is deleted.
#pragma once

#include <GLES2/gl2.h>

#include <initializer_list>

namespace gl {

class Program {
  public:
    // An attribute name bound to a fixed location before linking, so that the drawer can set
    // its vertex arrays without asking the program.
    struct Attribute {
        GLuint location;
        const char* name;
    };
    // How far a build went.
    enum class Status { Linked, CompileFailed, LinkFailed };

    Program() = default;
    ~Program();
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Compiles both shaders and links them. On failure the program stays empty and one line
    // says which of `owner`'s shaders failed, with the driver's info log.
    Status build(const char* owner, const char* vertexSource, const char* fragmentSource,
                 std::initializer_list<Attribute> attributes);

    bool isValid() const { return id_ != 0; }
    GLuint id() const { return id_; }
    void use() const { glUseProgram(id_); }
    GLint uniform(const char* name) const { return glGetUniformLocation(id_, name); }
    // Deletes the program (nothing when empty).
    void reset();

  private:
    GLuint id_ = 0;
};

}  // namespace gl
