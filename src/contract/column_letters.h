// The names the host sees for columns and sheets: A..Z, AA..AZ, BA.. as a
// spreadsheet letters its columns, shared by every filter.
#pragma once

namespace contract {

// Writes the letters of column n (0 is "A") and a terminating NUL to out; a
// negative n gives the empty string. 65535, the largest number a filter
// passes, needs 4 letters; any int needs at most 7.
inline void ColumnLetters(int n, char *out) {
  char reversed[8];
  int count = 0;
  for (int v = n; v >= 0; v = v / 26 - 1)
    reversed[count++] = static_cast<char>('A' + v % 26);
  for (int i = 0; i < count; ++i)
    out[i] = reversed[count - 1 - i];
  out[count] = '\0';
}

} // namespace contract
