/* A program built against the installed headers and libraries: it asks the
 * filter for its save area size and reads a notebook's sheets through the
 * C interface.
 *
 *   consumer NOTEBOOK    prints "save area 24", then "N sheets: NAME, ..." */
#include <qpwfilter/host_c.h>
#include <qpwfilter/qpwfilter.h>
#include <stdio.h>

int main(int argc, char **argv) {
  uint16_t size = 0;
  qpw_notebook *notebook = NULL;
  if (argc != 2) return 2;
  if (VwGetInfo(&size, VW_INFO_SAVE_SIZE) != 1) return 1;
  printf("save area %u\n", (unsigned)size);
  if (qpw_open_path(argv[1], &notebook) != QPW_OK) {
    fprintf(stderr, "consumer: %s\n", qpw_last_error());
    return 1;
  }
  printf("%u sheets:", (unsigned)qpw_sheet_count(notebook));
  for (uint32_t i = 0; i < qpw_sheet_count(notebook); ++i) {
    qpw_sheet_info info;
    if (qpw_sheet_info_get(notebook, i, &info) != QPW_OK) return 1;
    printf("%s %s", i == 0 ? "" : ",", info.name);
  }
  printf("\n");
  qpw_close(notebook);
  return 0;
}
