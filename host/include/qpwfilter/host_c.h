/*
 * host_c.h - a C interface to the host library, for language bindings.
 *
 * libqpwhost (qpwhost.dll on Windows) exports only the qpw_ names below; no
 * C++ type crosses this interface, so any language with a C foreign
 * function interface (Python's ctypes, for one) can load it. The library
 * carries the filter and the host library inside it.
 *
 * A notebook is an opaque handle. Opening it identifies the notebook and
 * lists its sheets; a sheet is then read in one call, either into columns
 * of typed values that the caller allocates, or as text (the value as
 * stored, or rendered by its display format exactly as qpwcat shows it).
 *
 * Text
 *   Every string (sheet names, column names, cell text) is in the
 *   notebook's own encoding, as stored: Windows-1252 for most notebooks. A
 *   binding decodes it, as qpwcat --encoding does. Numbers rendered as text
 *   are ASCII.
 *
 * Errors
 *   Every routine that can fail returns a qpw_status: QPW_OK (0) or one
 *   error code. After a failure, qpw_last_error() gives a message that names
 *   what was found; the message belongs to the calling thread and stays
 *   valid until that thread's next failing call.
 *
 * Threads
 *   Different handles share nothing and may be used on different threads
 *   at once. One handle must not be used by two threads at once.
 */
#ifndef QPWFILTER_HOST_C_H
#define QPWFILTER_HOST_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(QPWHOST_BUILDING_DLL)
#define QPWHOST_API __declspec(dllexport)
#else
#define QPWHOST_API
#endif
#elif defined(__GNUC__)
#define QPWHOST_API __attribute__((visibility("default")))
#else
#define QPWHOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; qpw_interface_version() answers it. */
#define QPWHOST_INTERFACE_VERSION 7

typedef struct qpw_notebook qpw_notebook;

/* Results. The codes from UNREADABLE to NO_MEMORY mean what qpwcat's exit
 * codes of the same names mean; qpw_status_exit_code() gives that code. */
typedef enum qpw_status {
  QPW_OK = 0,
  QPW_ERR_UNREADABLE = 1,    /* the file cannot be opened, mapped or read */
  QPW_ERR_NOT_NOTEBOOK = 2,  /* not a notebook of this format */
  QPW_ERR_WRONG_VERSION = 3, /* a notebook header of another version */
  QPW_ERR_PASSWORD = 4,      /* the notebook is password-protected */
  QPW_ERR_DAMAGED = 5,       /* truncated or damaged */
  QPW_ERR_NO_MEMORY = 6,     /* an allocation failed */
  QPW_ERR_ARGUMENT = 7,      /* a null pointer, a sheet index out of range, ... */
  QPW_ERR_INTERNAL = 8,      /* anything else; the message says what */
  QPW_ERR_OUTPUT = 9         /* the output could not be written */
} qpw_status;

/* Kinds of cell, as stored in qpw_column.kind. */
enum {
  QPW_KIND_EMPTY = 0,   /* no value (no cell, or a blank cell) */
  QPW_KIND_INTEGER = 1, /* qpw_column.integer holds it */
  QPW_KIND_NUMBER = 2,  /* qpw_column.number holds it */
  QPW_KIND_TEXT = 3,    /* its string is in the text block */
  QPW_KIND_DATE = 4     /* with QPW_READ_DATE_KIND: a number or integer whose
                           format is a date or time one; qpw_column.number
                           holds it, days from 30 December 1899 */
};

/* What qpw_read_sheet puts in the text block. */
enum {
  QPW_TEXT_LABELS = 0,  /* the strings of text cells only */
  QPW_TEXT_RAW = 1,     /* every non-empty cell as stored: integers in
                           decimal, numbers in the shortest digits that
                           read back to the same double, text as it is */
  QPW_TEXT_RENDERED = 2 /* every non-empty cell shown by its display
                           format, as qpwcat shows it without --raw */
};

/* Added to the text mode of qpw_read_sheet, qpw_read_sheet_threads or
 * qpw_read_rows: numbers and integers shown as dates or times come out as
 * QPW_KIND_DATE. Interface version 5 and later. */
#define QPW_READ_DATE_KIND 0x100

/* Flags of qpw_open_path_flags and qpw_open_bytes_flags. */
#define QPW_OPEN_SALVAGE 1u /* a damaged notebook opens with what is whole of it */

/* No string for this cell (qpw_column.text). */
#define QPW_NO_TEXT UINT32_MAX

/* One sheet, as qpw_sheet_info describes it. `name` is NUL-ended,
 * owned by the handle and valid until qpw_close. */
typedef struct qpw_sheet_info {
  const char *name;
  uint32_t number;  /* the sheet number the notebook gives it */
  uint32_t rows;    /* rows of the sheet's used range: up to the last row that
                       holds a cell (its column index may declare more) */
  uint32_t columns; /* columns of the used range, "A" onwards, up to the last
                       column that holds a cell */
} qpw_sheet_info;

/* One column of a sheet, in arrays of `rows` entries that the caller owns.
 * Row r of the column is entry r of each array. Any pointer but `kind` may
 * be NULL when the caller does not want that part; every array given is
 * filled in full (0, or QPW_NO_TEXT, where the cell has no such value). */
typedef struct qpw_column {
  uint8_t *kind;    /* QPW_KIND_* */
  int32_t *integer; /* the value of QPW_KIND_INTEGER cells */
  double *number;   /* the value of QPW_KIND_NUMBER cells */
  uint32_t *text;   /* index of the cell's string in the text block, or QPW_NO_TEXT */
} qpw_column;

/* QPWHOST_INTERFACE_VERSION of the library: a binding checks it on loading. */
QPWHOST_API int qpw_interface_version(void);

/* The message of this thread's last failure ("" if none). */
QPWHOST_API const char *qpw_last_error(void);

/* What this thread's last qpw_write_xlsx changed so that the workbook
 * holds the cells, as qpwcat says it on standard error: texts cut to the
 * 32,767 characters a cell holds, characters that a workbook cannot hold
 * (U+FFFE, U+FFFF) replaced. One line each, ended by LF, UTF-8; "" when
 * nothing was changed. Valid until the thread's next qpw_write_xlsx.
 * Interface version 7. */
QPWHOST_API const char *qpw_last_notes(void);

/* The short name of a status: "ok", "unreadable", "not_notebook",
 * "wrong_version", "password", "damaged", "no_memory", "argument",
 * "internal"; "unknown" for any other value. */
QPWHOST_API const char *qpw_status_name(int status);

/* qpwcat's exit status for the failure a status reports (0 for QPW_OK, 1,
 * "internal", for any value that is no status): the Python package raises
 * the exception of that exit status. */
QPWHOST_API int qpw_status_exit_code(int status);

/* Opens the file at `path` (a NUL-ended path in the system's encoding) by
 * mapping it. On success *out is a new handle; on failure *out is NULL. */
QPWHOST_API int qpw_open_path(const char *path, qpw_notebook **out);

/* Opens a notebook held in memory. The bytes are copied: the caller may
 * free them as soon as this returns. */
QPWHOST_API int qpw_open_bytes(const void *data, size_t size, qpw_notebook **out);

/* qpw_open_path and qpw_open_bytes with `flags`: QPW_OPEN_SALVAGE opens a
 * notebook whose data ends inside a sheet with the sheets before it and
 * the rows of that sheet that are whole in every column (qpw_damage says
 * where it ends); one with nothing readable fails as without it. Interface
 * version 5 and later. */
QPWHOST_API int qpw_open_path_flags(const char *path, uint32_t flags, qpw_notebook **out);
QPWHOST_API int qpw_open_bytes_flags(const void *data, size_t size, uint32_t flags,
                                     qpw_notebook **out);

/* Where the data of a notebook opened with QPW_OPEN_SALVAGE ends:
 * QPW_ERR_DAMAGED with *sheet the 0-based sheet it ends in, *rows the rows
 * kept of it (0 when it is left out) and *reason a NUL-ended message owned
 * by the handle; QPW_OK for a notebook read whole. Interface version 5. */
QPWHOST_API int qpw_damage(const qpw_notebook *notebook, uint32_t *sheet, uint32_t *rows,
                           const char **reason);

/* The generation as qpwcat --info names it ("version 0x1002", "compound
 * document, stream PerfectOffice_MAIN, version 0x1007"), NUL-ended, owned
 * by the handle. Interface version 5 and later. */
QPWHOST_API int qpw_generation(const qpw_notebook *notebook, const char **text);

/* Frees the handle and everything it owns. NULL is allowed. */
QPWHOST_API void qpw_close(qpw_notebook *notebook);

/* The number of sheets (at least 1 for an open notebook; 0 for NULL). */
QPWHOST_API uint32_t qpw_sheet_count(const qpw_notebook *notebook);

/* Describes sheet `sheet` (0-based). */
QPWHOST_API int qpw_sheet_info_get(const qpw_notebook *notebook, uint32_t sheet,
                                   qpw_sheet_info *out);

/* The index of the first sheet called `name` in *index. Fails with
 * QPW_ERR_ARGUMENT when there is none. */
QPWHOST_API int qpw_find_sheet(const qpw_notebook *notebook, const char *name, uint32_t *index);

/* The letters of column `column` of sheet `sheet` ("A" .. "IV"), NUL-ended,
 * owned by the handle and valid until qpw_close. */
QPWHOST_API int qpw_column_name(const qpw_notebook *notebook, uint32_t sheet, uint32_t column,
                                const char **name);

/* Reads every cell of sheet `sheet` into `columns`, an array of `count`
 * columns of `rows` entries each. Cells beyond `count` columns or `rows`
 * rows are not stored; columns and rows beyond the sheet's come out empty.
 * The text block is replaced by the strings that `text_mode` asks for: one
 * for each stored cell that the mode gives one (text cells for
 * QPW_TEXT_LABELS, every non-empty cell otherwise), in the order of the
 * walk: row by row, columns ascending. qpw_column.text refers to them; a
 * binding may also place them by the kinds alone, in that order.
 *
 * On a failure the columns hold what was read before it, and the text
 * block is emptied. */
QPWHOST_API int qpw_read_sheet(qpw_notebook *notebook, uint32_t sheet, uint32_t rows,
                               const qpw_column *columns, uint32_t count, int text_mode);

/* qpw_read_sheet on up to `threads` filter documents at once (0: one per
 * processor), each taking bands of the sheet's rows in turn; the columns and
 * the text block come out exactly as qpw_read_sheet gives them. A sheet
 * too small to gain from it is read by one document. */
QPWHOST_API int qpw_read_sheet_threads(qpw_notebook *notebook, uint32_t sheet, uint32_t rows,
                                       const qpw_column *columns, uint32_t count, int text_mode,
                                       uint32_t threads);

/* Rows `first` to `first + rows - 1` of sheet `sheet` into `columns`, as
 * qpw_read_sheet fills them but for row first + i at entry i of arrays of
 * `rows` entries; *read receives the rows of the used range filled (fewer
 * at its end, 0 past it). A call that starts where the last one for the
 * same sheet ended goes on with the walk from there, so a sheet read a band
 * at a time is walked once and memory stays that of one band; any other
 * walks to `first` from the sheet's first cell. Interface version 5. */
QPWHOST_API int qpw_read_rows(qpw_notebook *notebook, uint32_t sheet, uint32_t first,
                              uint32_t rows, const qpw_column *columns, uint32_t count,
                              int text_mode, uint32_t *read);

/* The text block of the last qpw_read_sheet: `*count` strings, string i
 * being the bytes from (*data + offsets[i]) to
 * (*data + offsets[i + 1] - 1), each followed by a NUL byte. `offsets` has
 * count + 1 entries; *size is offsets[count]. All of it is owned by the
 * handle and valid until the next qpw_read_sheet or qpw_close. */
QPWHOST_API int qpw_text_block(const qpw_notebook *notebook, const char **data, size_t *size,
                               const uint64_t **offsets, uint32_t *count);

/* One formula cell, as qpw_sheet_formulas lists it. */
typedef struct qpw_formula {
  uint32_t row;        /* 0-based */
  uint32_t column;     /* 0-based */
  uint32_t translated; /* 1: its string is the formula; 0: the reason it is not */
} qpw_formula;

/* The formulas of sheet `sheet`, translated into today's spreadsheet
 * syntax ("=A2*B2", UTF-8: sheet names and text constants converted from
 * `encoding`, an iconv name, NULL for "CP1252"). *formulas receives *count
 * entries, row by row and by column within a row; entry i's string is
 * string i of the text block (qpw_text_block): the formula, or for one that
 * cannot be translated the reason ("unknown opcode 0x07 at byte 23"). The
 * entries, like the text block they replace, are owned by the handle and
 * valid until the next qpw_read_sheet, qpw_sheet_formulas or qpw_close.
 * Interface version 6 and later. */
QPWHOST_API int qpw_sheet_formulas(qpw_notebook *notebook, uint32_t sheet, const char *encoding,
                                   const qpw_formula **formulas, uint32_t *count);

/* The names of the files that one run writes into a folder, by the rule
 * that qpwcat -o FOLDER follows: STEM.EXT per notebook, STEM.SHEET.EXT per
 * sheet, and "~N" before the extension of a name that another output of
 * the same run already has (qpw/host/output_names.h says the whole rule).
 * A qpw_names remembers the names claimed so far; claims made in the same
 * order give the same names. */
typedef struct qpw_names qpw_names;

/* A new, empty set of names in *out. */
QPWHOST_API int qpw_names_new(qpw_names **out);

/* Frees the set and every name it gave. NULL is allowed. */
QPWHOST_API void qpw_names_free(qpw_names *names);

/* Claims the names of one notebook's outputs. `path` is the notebook as
 * given ("-" for standard input); `sheets` holds `count` sheet names in
 * UTF-8 and `numbers` their 1-based sheet numbers, one output each, or
 * count is 0 for one output of the whole notebook. `extension` is without
 * its dot. out[i] (max(count, 1) entries) receives each file name,
 * NUL-ended UTF-8, owned by `names` until qpw_names_free; renamed[i], when
 * `renamed` is not NULL, is 1 where the plain name was already taken. */
QPWHOST_API int qpw_names_claim(qpw_names *names, const char *path, const char *const *sheets,
                                const uint32_t *numbers, uint32_t count, const char *extension,
                                const char **out, int *renamed);

/* Writes every sheet of the notebook as an .xlsx workbook to `path` (a
 * NUL-ended path in the system's encoding), as qpwcat -f xlsx does: one
 * worksheet per sheet, numbers with their number formats (General for all
 * when `raw` is non-zero), texts converted from `encoding` (an iconv name;
 * NULL for "CP1252"), bold, italic, underline and strikeout (not font faces
 * or sizes), alignment and column widths. The file at
 * `path` is created or replaced in place; a caller that wants it atomic
 * writes to a temporary name beside the target and renames it. Formula
 * cells are live formulas with their stored results cached (those that
 * cannot be translated are their stored values), from version 6. Rows go out
 * as they are read, so memory stays flat for large sheets. Interface
 * version 3 and later.
 *
 * Fails with QPW_ERR_ARGUMENT for an encoding iconv does not know,
 * QPW_ERR_OUTPUT when the file cannot be written (what was written of it
 * is then no workbook), the notebook's own errors when a sheet cannot be
 * read, and QPW_ERR_INTERNAL in a build without workbook output. */
QPWHOST_API int qpw_write_xlsx(qpw_notebook *notebook, const char *path, const char *encoding,
                               int raw);

/* What qpw_write_delimited writes: CSV (RFC 4180 quoting) unless
 * QPW_DELIMITED_TSV; values shown by their display formats unless
 * QPW_DELIMITED_RAW; lines ended by LF unless QPW_DELIMITED_CRLF. */
enum {
  QPW_DELIMITED_TSV = 1,
  QPW_DELIMITED_RAW = 2,
  QPW_DELIMITED_CRLF = 4
};

/* Writes sheet `sheet` to `path` (a NUL-ended path in the system's
 * encoding) as qpwcat -f csv or -f tsv writes it to a file: the same bytes,
 * from the same field rule, renderer and text conversion (texts converted
 * from `encoding`, an iconv name; NULL for "CP1252"), one line per row of
 * the used range and nothing for a sheet without cells. The file at `path`
 * is created or replaced in place; a caller that wants it atomic writes to
 * a temporary name beside the target and renames it. Interface version 4
 * and later.
 *
 * Fails with QPW_ERR_ARGUMENT for a sheet out of range or an encoding
 * iconv does not know, QPW_ERR_OUTPUT when the file cannot be written, and
 * the notebook's own errors when the sheet cannot be read. */
QPWHOST_API int qpw_write_delimited(qpw_notebook *notebook, uint32_t sheet, const char *path,
                                    const char *encoding, int flags);

#ifdef __cplusplus
}
#endif

#endif
