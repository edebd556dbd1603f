/*
 * qpwfilter.h - the binary interface between a document viewer (the host)
 * and the qpwfilter notebook filter.
 *
 * This is the one header a host needs. It compiles as C (C99 or later) and
 * as C++.
 *
 * The filter reads notebooks of the spreadsheet "Quattro Pro for Windows"
 * (.wb1). A second filter, qpwfilter_qpw (.dll, libqpwfilter_qpw.so),
 * reads the later generation (.qpw) behind the same twenty routines; see
 * "The reader of .qpw notebooks" at the end. Neither opens a file, allocates nothing while it reads and keeps
 * no mutable global data: the host hands it a file object (HostFile) and a
 * set of output routines, and drives it through the routines below.
 *
 * Calling convention
 *   Every routine, the filter's and the host's, uses the platform's standard
 *   C calling convention (__cdecl on Windows; the caller removes the
 *   arguments). Every argument is one 32-bit value on 32-bit targets; where a
 *   routine takes a 16-bit quantity (query number, version, id, mode, kind,
 *   count) it uses only the low 16 bits. Results of host routines are read
 *   in their low 16 bits only.
 *
 * Order of calls for one document
 *   1. VwGetRtns                  the table of the filter's routines
 *   2. VwAllocProc                a zero-filled document block
 *   3. VwLocalUp                  the buffered stream over the HostFile; also
 *                                 resets all 60 output routine slots
 *   4. VwSetSoRtn..., VwSetUser   the host's output routines and user values
 *   5. VwStreamOpen               identify and open the notebook
 *   6. per sheet: VwStreamSection, then VwStreamRead as often as wanted
 *   7. any time between calls: VwGetData + VwStreamTell to save a position,
 *      VwSetData + VwStreamSeek to restore it
 *   8. VwLocalDown, VwFreeProc
 *   Calls for one document must not overlap; different documents share
 *   nothing and may be read on different threads at once.
 *
 * Ownership
 *   The host owns the HostFile, the FileTypeInfo record, the routine table
 *   and its SaveArea copies. The filter owns the document block between
 *   VwAllocProc and VwFreeProc and the stream between VwLocalUp and
 *   VwLocalDown. Records whose addresses the filter passes to output
 *   routines (CellRecord, TextAttrRecord, the text buffer, ColumnInfoRecord,
 *   the sheet name) are valid only during that call.
 */
#ifndef QPWFILTER_QPWFILTER_H
#define QPWFILTER_QPWFILTER_H

#include <stdint.h>

#if defined(_WIN32)
#define QPW_CALL __cdecl
#else
#define QPW_CALL
#endif

#if defined(_WIN32)
#if defined(QPWFILTER_BUILDING_DLL)
#define QPW_API __declspec(dllexport)
#else
#define QPW_API
#endif
#elif defined(__GNUC__)
#define QPW_API __attribute__((visibility("default")))
#else
#define QPW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Opaque objects
 * --------------------------------------------------------------------- */

/* The per-document block. On 32-bit targets it is 4044 bytes with a fixed
 * layout: bytes 0..23 are the SaveArea, the output routine table starts at
 * byte 3788 (VwGetInfo query 2). On 64-bit targets the field order is the
 * same, pointers take 8 bytes and query 2 answers the real offset. A host
 * needs no field of it beyond what VwGetData/VwSetData copy. */
typedef struct ProcBlock ProcBlock;

/* The filter's 512-byte buffered reader over the host's file. */
typedef struct BufferedStream BufferedStream;

/* ------------------------------------------------------------------------
 * Status codes (low 16 bits of a stream routine's result)
 * --------------------------------------------------------------------- */
enum {
  VW_OK = 0x0000,
  VW_END_OF_DATA = 0xFFFF,   /* VwStreamSection: no column index; seek: host failure */
  VW_WRONG_VERSION = 0xFFFE, /* VwStreamOpen: version word is not 0x1001 */
  VW_NO_SHEET = 0xFFFD,      /* VwStreamOpen: terminal record or end before a sheet */
  VW_PASSWORD = 0xFFFC,      /* VwStreamOpen: file password record */
  /* The reader of .qpw notebooks (below) only: */
  VW_DAMAGED = 0xFFFB,      /* open, section, read: the notebook's structure is damaged */
  VW_BEYOND_LIMITS = 0xFFFA /* section: rows or columns beyond what the SaveArea can carry */
};

/* The version word that follows the first record of a notebook. */
#define VW_NOTEBOOK_VERSION 0x1001u

/* ------------------------------------------------------------------------
 * The host's file object
 * --------------------------------------------------------------------- */

typedef struct HostFile HostFile;

/* Reads up to `size` (always 512) bytes into `buf` and stores the number of
 * bytes read in `*count`. Returns 0 on success; on success `*count` must be
 * at most `size` and the file position must have advanced by it. A count of
 * 0 means the end of the file. A non-zero result, or a count above `size`,
 * is taken as a failed read: the filter then sees the end of the data. */
typedef uint32_t(QPW_CALL *HostReadFn)(HostFile *file, void *buf, uint32_t size, uint32_t *count);
/* Moves the file position: mode 0 to `pos` from the start, mode 2 to `pos`
 * (a signed 32-bit offset) from the end. Returns 0 on success. */
typedef uint32_t(QPW_CALL *HostSeekFn)(HostFile *file, uint32_t mode, uint32_t pos);
/* Stores the current file position in `*pos`. Returns 0 on success. */
typedef uint32_t(QPW_CALL *HostTellFn)(HostFile *file, uint32_t *pos);

/* The filter uses only the three routine fields; the two reserved fields
 * are the host's. On 32-bit targets they lie at offsets 0, 4, 8, 12, 16.
 * A host normally embeds this struct as the first member of its own file
 * object and casts back in its routines. The file must stand at position 0
 * when VwLocalUp is called. */
struct HostFile {
  void *reserved0;
  HostReadFn read; /* HostRead, offset 4 on 32-bit targets */
  void *reserved8;
  HostSeekFn seek; /* HostSeek, offset 12 */
  HostTellFn tell; /* HostTell, offset 16 */
};

/* Seek modes of HostSeek. */
enum { VW_SEEK_SET = 0, VW_SEEK_CUR = 1, VW_SEEK_END = 2 };

/* ------------------------------------------------------------------------
 * Records shared with the host (all little-endian, fixed layout)
 * --------------------------------------------------------------------- */

/* The resumable state, bytes 0..23 of the document block, copied out by
 * VwGetData and in by VwSetData. Numbers and file positions only: a copy
 * stays valid for as long as the same file is read. */
typedef struct SaveArea {
  uint32_t resumePos;   /*  0 where VwStreamSeek leaves the stream (host-supplied) */
  uint16_t row;         /*  4 next row the walk delivers */
  uint16_t col;         /*  6 next column the walk delivers */
  uint16_t lastCol;     /*  8 highest column of the sheet's column index */
  uint16_t rowLimit;    /* 10 highest row of the column index, plus one */
  uint8_t sheet;        /* 12 sheet number */
  uint8_t reserved[3];  /* 13 */
  uint32_t cellsPos;    /* 16 position right after the sheet's column index */
  uint32_t sheetEndPos; /* 20 where the end-of-sheet search starts */
} SaveArea;

#define VW_SAVE_AREA_SIZE 24

/* Filled by VwStreamOpen before it reads anything; the host's record must
 * hold at least these 28 bytes. */
typedef struct FileTypeInfo {
  uint16_t typeCode;  /* 0: 121 */
  uint16_t typeCode2; /* 2: 3 */
  char typeName[24];  /* 4: "Quattro Pro for Windows" and its NUL */
} FileTypeInfo;

/* Cell types of CellRecord.type. */
enum { VW_CELL_INTEGER = 0, VW_CELL_NUMBER = 4, VW_CELL_EMPTY = 9 };

/* Alignments of CellRecord.align and TextAttrRecord.align. */
enum { VW_ALIGN_LEFT = 0, VW_ALIGN_RIGHT = 1, VW_ALIGN_CENTRE = 2 };

/* Font attribute bits of CellRecord.attrs and TextAttrRecord.attrs. */
enum { VW_ATTR_BOLD = 0x1, VW_ATTR_ITALIC = 0x2, VW_ATTR_UNDERLINE = 0x4, VW_ATTR_STRIKEOUT = 0x8 };

/* Display kinds of CellRecord.display. */
enum {
  VW_DISPLAY_GENERAL = 0,
  VW_DISPLAY_CURRENCY = 1,
  VW_DISPLAY_PERCENT = 2,
  VW_DISPLAY_SCIENTIFIC = 3,
  VW_DISPLAY_FIXED = 4,
  VW_DISPLAY_USER_DATETIME = 5,
  VW_DISPLAY_DATE = 6,
  VW_DISPLAY_TIME = 7
};

/* Display flag bits of CellRecord.flags, as the user format parser and the
 * special formats set them. */
#define VW_FLAG_THOUSANDS 0x8u        /* "," thousands separator */
#define VW_FLAG_MONTH_NUMBER 0x100u   /* numeric month (with 0x4000) */
#define VW_FLAG_SPECIAL 0x200u        /* carried by special date formats */
#define VW_FLAG_DOT 0x400u            /* "." between date elements */
#define VW_FLAG_NAME 0x800u           /* a month or weekday written as a name */
#define VW_FLAG_MONTH_FULL 0x1000u    /* month written "Month" */
#define VW_FLAG_MONTH_SHORT 0x2000u   /* month written "Mon" */
#define VW_FLAG_MONTH_NUMERIC 0x4000u /* numeric month (with 0x100) */
#define VW_FLAG_YEAR_LONG 0x8000u     /* year of 3 or more letters */
#define VW_FLAG_YEAR_SHORT 0x10000u   /* year of 1 or 2 letters */
#define VW_FLAG_MINUTES 0x20000u
#define VW_FLAG_SECONDS 0x40000u
#define VW_FLAG_AMPM 0x80000u
#define VW_FLAG_DAY 0x200000u
#define VW_FLAG_WEEKDAY_FULL 0x400000u  /* weekday written "Weekday" */
#define VW_FLAG_WEEKDAY_SHORT 0x800000u /* weekday written "Wd" */

/* Date and time element positions in CellRecord.sub (display 5, 6, 7):
 * 3 bits each, the element's 1-based position, 0 when absent. */
#define VW_SUB_WEEKDAY_SHIFT 0
#define VW_SUB_MONTH_SHIFT 3
#define VW_SUB_DAY_SHIFT 6
#define VW_SUB_YEAR_SHIFT 9
#define VW_SUB_HOUR_SHIFT 12

/* One cell, passed by address to DataCellRoutine (32 bytes).
 * type 0: value holds a signed 32-bit integer in its first 4 bytes;
 * type 4: value holds an IEEE 754 double exactly as stored;
 * type 9: empty; only `type` is meaningful, every other field holds what
 * the previous cell left. Read `value` according to `type`. */
typedef struct CellRecord {
  uint16_t size;      /*  0: 32 */
  uint16_t type;      /*  2: VW_CELL_* */
  uint16_t display;   /*  4: VW_DISPLAY_* */
  uint16_t reserved6; /*  6 */
  uint32_t flags;     /*  8: VW_FLAG_* */
  uint16_t sub;       /* 12: decimal places, or date/time element positions */
  uint16_t align;     /* 14: VW_ALIGN_* */
  uint16_t attrs;     /* 16: VW_ATTR_* */
  uint16_t reserved18;
  uint8_t value[8]; /* 20 */
  uint8_t reserved28[4];
} CellRecord;

/* Attributes of a text cell, passed by address to TextCellRoutine. */
typedef struct TextAttrRecord {
  uint16_t size;  /* 0: 6 */
  uint16_t align; /* 2: VW_ALIGN_* */
  uint16_t attrs; /* 4: VW_ATTR_* */
} TextAttrRecord;

/* One column description, passed by address to ColumnInfoRoutine. */
typedef struct ColumnInfoRecord {
  uint16_t size;      /* 0: 48 */
  uint16_t reserved2; /* 2: not written */
  uint32_t width;     /* 4: width in characters, below 65536 */
  char name[40];      /* 8: column letters, NUL-terminated */
} ColumnInfoRecord;

/* ------------------------------------------------------------------------
 * Output routines (registered with VwSetSoRtn by id 1..60)
 *
 * The last two arguments of every call are the user pointer and the user
 * value given to VwSetUser. Only the results of BreakRoutine are read.
 * --------------------------------------------------------------------- */

enum {
  VW_SO_BREAK = 13,
  VW_SO_DATA_CELL = 14,
  VW_SO_TEXT_CELL = 15,
  VW_SO_TEXT_MORE = 16,
  VW_SO_COLUMNS_BEGIN = 20,
  VW_SO_COLUMN_INFO = 22,
  VW_SO_COLUMNS_END = 24,
  VW_SO_SECTION_KIND = 26,
  VW_SO_SECTION_NAME = 27,
  VW_SO_DATE_BASE = 28,
  VW_SO_QUERY = 32,
  VW_SO_ID_MAX = 60
};

/* Break kinds passed to BreakRoutine. */
enum {
  VW_BREAK_END_OF_DATA = 2, /* the notebook ended, or the column range is empty */
  VW_BREAK_NEXT_SHEET = 3,  /* the sheet ended; the stream is at the next sheet */
  VW_BREAK_CELL = 4         /* after every cell position */
};

/* The generic type in which output routines are registered. */
typedef void(QPW_CALL *VwSoRoutine)(void);

/* kind (2, 3, 4); 0. Non-zero low 16 bits stop the current VwStreamRead. */
typedef uint32_t(QPW_CALL *VwBreakRoutine)(uint32_t kind, uint32_t zero, void *userPtr,
                                           uint32_t userVal);
typedef void(QPW_CALL *VwDataCellRoutine)(const CellRecord *cell, void *userPtr, uint32_t userVal);
/* count text bytes in buf (a terminating NUL not counted); more is 1 when a
 * further chunk follows through TextMoreRoutine. */
typedef void(QPW_CALL *VwTextCellRoutine)(const TextAttrRecord *attr, uint32_t count,
                                          const char *buf, uint32_t more, void *userPtr,
                                          uint32_t userVal);
typedef void(QPW_CALL *VwTextMoreRoutine)(uint32_t count, const char *buf, uint32_t more,
                                          void *userPtr, uint32_t userVal);
typedef void(QPW_CALL *VwColumnsBeginRoutine)(void *userPtr, uint32_t userVal);
typedef void(QPW_CALL *VwColumnInfoRoutine)(const ColumnInfoRecord *column, void *userPtr,
                                            uint32_t userVal);
typedef void(QPW_CALL *VwColumnsEndRoutine)(void *userPtr, uint32_t userVal);
/* kind is always 1 (a sheet). */
typedef void(QPW_CALL *VwSectionKindRoutine)(uint32_t kind, void *userPtr, uint32_t userVal);
typedef void(QPW_CALL *VwSectionNameRoutine)(const char *name, void *userPtr, uint32_t userVal);
/* julianDay is 2415019, the Julian day number of 30 December 1899. */
typedef void(QPW_CALL *VwDateBaseRoutine)(uint32_t julianDay, uint32_t zero, void *userPtr,
                                          uint32_t userVal);
/* which is 1; the host writes its column range into *range: low 16 bits
 * the first column, high 16 bits the last. The filter presets *range to
 * the whole range 0..255 (0x00FF0000) before the call. */
typedef void(QPW_CALL *VwQueryRoutine)(uint32_t which, uint32_t *range, void *userPtr,
                                       uint32_t userVal);

/* ------------------------------------------------------------------------
 * The filter's routines
 * --------------------------------------------------------------------- */

/* Slots of the routine table that VwGetRtns fills; slot n at byte 4n on
 * 32-bit targets. Slots 15 and 16 are always set to null. */
enum {
  VW_RTN_STREAM_OPEN = 0,
  VW_RTN_STREAM_SECTION = 1,
  VW_RTN_STREAM_READ = 2,
  VW_RTN_STREAM_TELL = 3,
  VW_RTN_STREAM_SEEK = 4,
  VW_RTN_GET_INFO = 5,
  VW_RTN_GET_DATA = 6,
  VW_RTN_SET_DATA = 7,
  VW_RTN_LOCAL_UP = 8,
  VW_RTN_LOCAL_DOWN = 9,
  VW_RTN_ALLOC_PROC = 10,
  VW_RTN_FREE_PROC = 11,
  VW_RTN_SET_USER = 12,
  VW_RTN_SET_SO_RTN = 13,
  VW_RTN_STREAM_CLOSE = 14,
  VW_RTN_NULL_15 = 15,
  VW_RTN_NULL_16 = 16,
  VW_RTN_STREAM_READ_RECORD = 17,
  VW_RTN_DO_SPECIAL = 18, /* written only for interface version 19 or later */
  VW_RTN_COUNT = 19
};

/* The interface version from which VwGetRtns fills slot 18. */
#define VW_INTERFACE_DO_SPECIAL 19u

typedef void(QPW_CALL *VwRoutine)(void);

/* Information queries of VwGetInfo. */
enum {
  VW_INFO_SAVE_SIZE = 1,       /* u16 24 */
  VW_INFO_SO_TABLE_OFFSET = 2, /* u16 offset of the output routine table */
  VW_INFO_3 = 3,               /* u16 0 */
  VW_INFO_4 = 4,               /* u16 400 */
  VW_INFO_5 = 5,               /* u16 410 */
  VW_INFO_TYPE_COUNT = 6,      /* u16 1 */
  VW_INFO_TYPE_IDS = 7,        /* u16 per file type: 1420 */
  VW_INFO_BUILD_DATE = 8,      /* 12 bytes "Mmm dd yyyy" and NUL */
  VW_INFO_BUILD_TIME = 9,      /* 9 bytes "hh:mm:ss" and NUL */
  VW_INFO_10 = 10,             /* u16 0 */
  VW_INFO_11 = 11,             /* u16 0 */
  VW_INFO_12 = 12              /* u32 0x12345678 */
};

/* Fills slots 0..17 of `table` (15 and 16 null) and, when the low 16 bits of
 * `version` are 19 or more, slot 18. Returns 0. */
QPW_API uint32_t QPW_CALL VwGetRtns(VwRoutine *table, uint32_t version);

/* Answers query 1..12 into `answer` and returns 1; returns 0 and writes
 * nothing for any other query. */
QPW_API uint32_t QPW_CALL VwGetInfo(void *answer, uint32_t query);

/* A new zero-filled document block, or null when memory is exhausted. */
QPW_API ProcBlock *QPW_CALL VwAllocProc(void);
QPW_API void QPW_CALL VwFreeProc(ProcBlock *proc);

/* Copy the 24-byte SaveArea out of / into the block. */
QPW_API void QPW_CALL VwGetData(void *saveArea, ProcBlock *proc);
QPW_API void QPW_CALL VwSetData(const void *saveArea, ProcBlock *proc);

/* Stores the two values passed back as the last two arguments of every
 * output routine call. */
QPW_API void QPW_CALL VwSetUser(void *userPtr, uint32_t userVal, ProcBlock *proc);

/* Registers output routine `id` (1..60; others are ignored). A null routine
 * restores the filter's empty routine. */
QPW_API void QPW_CALL VwSetSoRtn(uint32_t id, VwSoRoutine routine, ProcBlock *proc);

/* Builds the stream over `file` and stores it in `*stream` (null when memory
 * is exhausted); resets all output routines of `proc` to the empty one. */
QPW_API void QPW_CALL VwLocalUp(HostFile *file, BufferedStream **stream, ProcBlock *proc);

/* Frees the stream, stores its HostFile in `*file` and returns it. */
QPW_API HostFile *QPW_CALL VwLocalDown(BufferedStream *stream, HostFile **file);

/* Stores the stream position (bytes from the start of the file) in `*pos`;
 * returns 0. */
QPW_API uint32_t QPW_CALL VwStreamTell(BufferedStream *stream, uint32_t *pos);

/* Fills `info`, checks the version and scans the records before the first
 * sheet. Returns VW_OK (the stream then stands at the first sheet),
 * VW_WRONG_VERSION, VW_PASSWORD or VW_NO_SHEET. */
QPW_API uint32_t QPW_CALL VwStreamOpen(BufferedStream *stream, uint32_t unused1, uint32_t unused2,
                                       FileTypeInfo *info, ProcBlock *proc);

/* Starts the sheet at the stream: SectionKind, SectionName, ColumnsBegin,
 * ColumnInfo per column, ColumnsEnd, DateBase. Returns VW_OK, or
 * VW_END_OF_DATA when the data ends before the sheet's column index (then
 * only SectionKind and DateBase are called). */
QPW_API uint32_t QPW_CALL VwStreamSection(BufferedStream *stream, ProcBlock *proc);

/* Delivers cells of the current sheet row by row over the host's column
 * range (QueryRoutine), one cell per position, a break of kind 4 after
 * each; returns when a break answer is non-zero, or after the break of
 * kind 3 (next sheet) or 2 (end of the notebook). Returns 0. */
QPW_API uint32_t QPW_CALL VwStreamRead(BufferedStream *stream, ProcBlock *proc);

/* Makes a SaveArea restored with VwSetData usable and puts the stream at its
 * resumePos. Returns the status of that final seek.
 *
 * The walk finds each cell through a column index: where each column's
 * first cell record stands, and where its last search in that column
 * ended. The index belongs to one sheet, the one started (VwStreamSection)
 * or rebuilt here last; after VwStreamOpen, to none. When the restored
 * `sheet` is that sheet, nothing is read and the index is kept as it is,
 * whatever the restored lastCol and cellsPos say. Otherwise it is rebuilt
 * from the restored numbers alone:
 *   - the entries of columns 0 to lastCol (at most 255) are cleared; those
 *     above are left as they were, since the walk never reads them;
 *   - the records are read from cellsPos, and the first cell record met of
 *     each column becomes its entry, up to the first of: a sheet end record
 *     (203), the end of the data, or the record after a cell record whose
 *     column lies above lastCol (that cell record is still indexed);
 *   - the index then belongs to `sheet`; sheetEndPos is taken as restored.
 * A host may so point the index at any record, in two restores: one that
 * names another sheet with the sheet's end record as cellsPos clears the
 * columns 0 to lastCol; one that names the sheet with a record of column c
 * as cellsPos and c - 1 as lastCol indexes that record alone. A walk of
 * column c from that record's row on then starts at it, and a walk of a
 * cleared column finds no cells. */
QPW_API uint32_t QPW_CALL VwStreamSeek(BufferedStream *stream, ProcBlock *proc);

/* Exported for the host's routine table; they do nothing. */
QPW_API void QPW_CALL VwStreamClose(void);
QPW_API void QPW_CALL VwStreamReadRecord(void);
QPW_API void QPW_CALL VwDoSpecial(void);
QPW_API void QPW_CALL VwGetSectionData(void);
QPW_API void QPW_CALL VwSetSectionData(void);

/* Function-pointer types of the routines, for hosts that load the library
 * at run time and call through the routine table. */
typedef uint32_t(QPW_CALL *VwGetRtnsFn)(VwRoutine *table, uint32_t version);
typedef uint32_t(QPW_CALL *VwGetInfoFn)(void *answer, uint32_t query);
typedef ProcBlock *(QPW_CALL *VwAllocProcFn)(void);
typedef void(QPW_CALL *VwFreeProcFn)(ProcBlock *proc);
typedef void(QPW_CALL *VwGetDataFn)(void *saveArea, ProcBlock *proc);
typedef void(QPW_CALL *VwSetDataFn)(const void *saveArea, ProcBlock *proc);
typedef void(QPW_CALL *VwSetUserFn)(void *userPtr, uint32_t userVal, ProcBlock *proc);
typedef void(QPW_CALL *VwSetSoRtnFn)(uint32_t id, VwSoRoutine routine, ProcBlock *proc);
typedef void(QPW_CALL *VwLocalUpFn)(HostFile *file, BufferedStream **stream, ProcBlock *proc);
typedef HostFile *(QPW_CALL *VwLocalDownFn)(BufferedStream *stream, HostFile **file);
typedef uint32_t(QPW_CALL *VwStreamTellFn)(BufferedStream *stream, uint32_t *pos);
typedef uint32_t(QPW_CALL *VwStreamOpenFn)(BufferedStream *stream, uint32_t unused1,
                                           uint32_t unused2, FileTypeInfo *info, ProcBlock *proc);
typedef uint32_t(QPW_CALL *VwStreamSectionFn)(BufferedStream *stream, ProcBlock *proc);
typedef uint32_t(QPW_CALL *VwStreamReadFn)(BufferedStream *stream, ProcBlock *proc);
typedef uint32_t(QPW_CALL *VwStreamSeekFn)(BufferedStream *stream, ProcBlock *proc);

/* ------------------------------------------------------------------------
 * The reader of .qpw notebooks (qpwfilter_qpw)
 *
 * The same twenty routines, the same order of calls, output routines,
 * CellRecord, TextAttrRecord, ColumnInfoRecord and FileTypeInfo (typeCode
 * 121, typeCode2 3, the same name; information query 7 answers 1421). Its
 * document block is its own (query 2 gives the routine table's offset).
 * - The file object is the record stream NativeContent_MAIN, not the
 *   compound document around it: the host takes the stream out of the
 *   container (as the host library does) and hands over its bytes, from 0.
 * - VwStreamOpen checks the structure of the whole stream before it returns
 *   VW_OK: every record inside it, every part closed by its closing record,
 *   whose back-pointer names the opening one. It returns VW_WRONG_VERSION
 *   when the stream does not begin with the "QPW9" record, VW_DAMAGED for a
 *   broken structure, VW_NO_SHEET when no sheet is stored.
 * - VwStreamSection and VwStreamRead return VW_DAMAGED for damage found in
 *   a sheet (a run of rows past its block, an index outside the string,
 *   formula or style table, cell blocks that overlap, an unknown cell
 *   kind); every later call then returns VW_DAMAGED too. VwStreamSection
 *   returns VW_BEYOND_LIMITS for a sheet with rows past 65535 or columns
 *   past 255.
 * - SaveArea: row, col, lastCol, rowLimit as for the first filter; sheet
 *   the low byte of the sheet number and reserved[0] its high byte (sheet
 *   numbers go beyond 255); cellsPos the stream position of the sheet's
 *   opening record, sheetEndPos that of its closing record.
 * - Texts are delivered by their stored length (NUL bytes included), in
 *   chunks of at most 128 bytes; sheet names of at most 127 bytes.
 * --------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* QPWFILTER_QPWFILTER_H */
