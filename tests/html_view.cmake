# The browser test of qpwcat's HTML page: html_view_notebook writes a test
# notebook, html_view.py has qpwcat turn it into a page, loads it in headless
# Chromium with html_view_check.js appended and reads the verdict that the
# script writes into the page. The screenshot is kept in artifacts/ of the
# build tree. Without Chromium the test reports itself skipped.
# Included from tools/CMakeLists.txt, where the qpwcat target is defined.
add_executable(html_view_notebook ${PROJECT_SOURCE_DIR}/tests/html_view_notebook.cpp)
target_link_libraries(html_view_notebook PRIVATE qpw_testkit)

set(QPW_CHROMIUM "" CACHE FILEPATH
    "The Chromium program for the browser test (empty: chromium on PATH)")
add_test(NAME html_view
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/html_view.py
                 --qpwcat $<TARGET_FILE:qpwcat>
                 --make-notebook $<TARGET_FILE:html_view_notebook>
                 "--chromium=${QPW_CHROMIUM}"
                 --work ${CMAKE_CURRENT_BINARY_DIR}/html_view
                 --artifacts ${CMAKE_BINARY_DIR}/artifacts)
set_tests_properties(html_view PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
