/*
 * Compiles a vertex and a fragment shader, links them into one GL program and owns the result.
 * build() passes both sources through compile() and takes over the program's name only once
 * linking has succeeded, so a failure leaves the object empty. Ownership moves but is never
 * shared.
 */
#include "platform/gl/program.h"

#include <string>
#include <utility>

#include "platform/foundation/log.h"

namespace gl {

namespace {

// The driver's info log of a shader or a program, without the line ends it may close with.
std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    // The length GL gives includes the closing null, so 1 means an empty log. For "err\n" it is 5,
    // and the loop below strips the null and the line end.
    if (length <= 1) return "(the driver gave no log)";
    std::string text(static_cast<size_t>(length), '\0');
    if (isProgram) {
        glGetProgramInfoLog(object, length, nullptr, text.data());
    } else {
        glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

GLuint compile(const char* owner, GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    if (shader == 0) {
        foundation::log("gl: %s: cannot create a shader", owner);
        return 0;
    }
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log has to be fetched before the shader is deleted, as it goes with it.
        foundation::log("gl: %s: the %s shader does not compile: %s", owner,
                        type == GL_VERTEX_SHADER ? "vertex" : "fragment",
                        infoLog(shader, false).c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

Program::~Program() {
    reset();
}

Program::Program(Program&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Program& Program::operator=(Program&& other) noexcept {
    // Without this test, assigning an object to itself would delete its program and leave it
    // empty.
    if (this != &other) {
        reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

// The context is not made current here, so an object that holds a program must be reset or
// destroyed while it is. An empty or moved-from object makes no GL call.
void Program::reset() {
    if (id_) glDeleteProgram(id_);
    id_ = 0;
}

Program::Status Program::build(const char* owner, const char* vertexSource,
                               const char* fragmentSource,
                               std::initializer_list<Attribute> attributes) {
    reset();
    const GLuint vertex = compile(owner, GL_VERTEX_SHADER, vertexSource);
    // The fragment shader is not tried after a vertex failure; in the branch below only the vertex
    // shader can be left over, since compile() deletes what it rejects.
    const GLuint fragment = vertex ? compile(owner, GL_FRAGMENT_SHADER, fragmentSource) : 0;
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        return Status::CompileFailed;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Locations take effect at linking, so they must be bound before it.
    for (const Attribute& a : attributes) glBindAttribLocation(program, a.location, a.name);
    glLinkProgram(program);
    // The program keeps what it needs; the shaders go with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        foundation::log("gl: %s: the program does not link: %s", owner,
                        infoLog(program, true).c_str());
        glDeleteProgram(program);
        return Status::LinkFailed;
    }
    id_ = program;
    return Status::Linked;
}

}  // namespace gl
