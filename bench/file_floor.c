/* What Wine costs per file, as a floor for the launcher's warm and cold
   starts on a tree of many small files: nothing but the file calls.

     file_floor read LIST     opens, reads to the end and closes every file
     file_floor hash LIST     the same, and hashes each file's bytes with the
                              system's MD5 (CNG), as a warm start checks them
     file_floor write LIST    creates each folder once, then creates, writes
                              (its real size, zeros) and closes every file

   LIST is a UTF-8 text file: the root folder on its first line, then one
   line per file, "SIZE RELATIVE\PATH", in package order. Reading the list
   costs one small read. Exit status 0, or 1 when a call failed. */
#include <windows.h>
#include <bcrypt.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum { kBufferSize = 1 << 20, kPathSize = 32768 };
static unsigned char buffer[kBufferSize];
static wchar_t path[kPathSize];

/* The whole list, NUL-terminated, in memory that is never freed. */
static char *read_list(const wchar_t *name) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  LARGE_INTEGER size;
  char *text = NULL;
  DWORD read = 0;
  if (GetFileSizeEx(file, &size) && (text = malloc((size_t)size.QuadPart + 1)) != NULL &&
      ReadFile(file, text, (DWORD)size.QuadPart, &read, NULL)) {
    text[read] = '\0';
  }
  CloseHandle(file);
  return text;
}

/* Writes `root\relative` (UTF-8) into `path`; its length in characters. */
static int build_path(const char *root, const char *relative) {
  int length = MultiByteToWideChar(CP_UTF8, 0, root, -1, path, kPathSize) - 1;
  path[length++] = L'\\';
  length += MultiByteToWideChar(CP_UTF8, 0, relative, -1, path + length, kPathSize - length) - 1;
  return length;
}

static BCRYPT_ALG_HANDLE md5 = NULL;  /* set for "hash" */

static int read_file(void) {
  BCRYPT_HASH_HANDLE hash = NULL;
  if (md5 != NULL && BCryptCreateHash(md5, &hash, NULL, 0, NULL, 0, 0) != 0) return 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD read = 0;
  int ok;
  while ((ok = ReadFile(file, buffer, kBufferSize, &read, NULL)) && read > 0) {
    if (hash != NULL) ok = BCryptHashData(hash, buffer, read, 0) == 0;
  }
  CloseHandle(file);
  if (hash != NULL) {
    unsigned char digest[16];
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    BCryptDestroyHash(hash);
  }
  return ok;
}

static int write_file(unsigned long long size) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  int ok = 1;
  while (ok && size > 0) {
    const DWORD piece = size > kBufferSize ? kBufferSize : (DWORD)size;
    DWORD written = 0;
    ok = WriteFile(file, buffer, piece, &written, NULL) && written == piece;
    size -= piece;
  }
  CloseHandle(file);
  return ok;
}

/* Creates the folders of the file at `path` (of `length` characters) below
   the root (of `root_length`) that the last file's folder did not already
   have, parents first: each folder once for a list in tree order. */
static int create_folders(int root_length, int length) {
  static wchar_t last[kPathSize];
  static int last_length = 0;
  int folder = length;
  while (folder > root_length && path[folder] != L'\\') --folder;
  for (int i = root_length + 1; i <= folder; ++i) {
    if (path[i] != L'\\') continue;
    if (i <= last_length && (i == last_length || last[i] == L'\\') && wmemcmp(path, last, (size_t)i) == 0) continue;
    path[i] = L'\0';
    const int made = CreateDirectoryW(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
    path[i] = L'\\';
    if (!made) return 0;
  }
  wmemcpy(last, path, (size_t)folder);
  last_length = folder;
  return 1;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  const int writing = wcsncmp(command_line, L"write ", 6) == 0;
  const int hashing = wcsncmp(command_line, L"hash ", 5) == 0;
  if (!writing && !hashing && wcsncmp(command_line, L"read ", 5) != 0) return 2;
  if (hashing && BCryptOpenAlgorithmProvider(&md5, BCRYPT_MD5_ALGORITHM, NULL, 0) != 0) return 1;
  char *list = read_list(command_line + (writing ? 6 : 5));
  if (list == NULL) return 1;
  char *line = strtok(list, "\r\n");
  const char *root = line;
  const int root_length = build_path(root, "") - 1;
  if (writing) {
    path[root_length] = L'\0';
    CreateDirectoryW(path, NULL);
  }
  int ok = 1;
  while (ok && (line = strtok(NULL, "\r\n")) != NULL) {
    char *relative = strchr(line, ' ');
    if (relative == NULL) return 1;
    *relative++ = '\0';
    const int length = build_path(root, relative);
    if (writing) {
      ok = create_folders(root_length, length) && write_file(strtoull(line, NULL, 10));
    } else {
      ok = read_file();
    }
  }
  return ok ? 0 : 1;
}
