# The shared GL context, the drawable layer and the video surface, in a real headless
# OpenGL ES 2.0 context.
rv_add_test(glview_gl_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/glview_gl_test.cpp LIBS rv_gl
  TIMEOUT 60)
rv_add_test(glview_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/glview_test.cpp LIBS rv_glview
  TIMEOUT 120)
