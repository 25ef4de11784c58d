// Reading a whole key file into memory, under a size limit.
#include <cerrno>
#include <cstring>
#include <utility>

#include "keys/keyfile.h"
#include "runtime/memory.h"
#include "runtime/platform.h"

lf_ptr lf_new(size_t capacity) {
    // The record and its buffer share one allocation.
    void *block = safemalloc(1, sizeof(FileContents), capacity);
    lf_ptr lf(static_cast<FileContents *>(block));
    lf->data = static_cast<unsigned char *>(block) + sizeof(FileContents);
    lf->len = 0;
    lf->capacity = capacity;
    lf->bs = BinarySource(lf->data, 0);
    return lf;
}

void lf_free(FileContents *lf) {
    if (!lf)
        return;
    smemclr(lf->data, lf->capacity);
    smemclr(lf, sizeof(FileContents));
    safefree(lf);
}

LoadFileStatus lf_load_fp(FileContents *lf, FILE *fp) {
    lf->len = 0;
    while (lf->len < lf->capacity) {
        size_t got = fread(lf->data + lf->len, 1, lf->capacity - lf->len, fp);
        if (got == 0)
            break;
        lf->len += got;
    }
    lf->bs = BinarySource(lf->data, lf->len);
    if (ferror(fp))
        return LF_ERROR;
    if (lf->len == lf->capacity) {
        // Full: the file is too large if even one more byte is there.
        int c = fgetc(fp);
        if (c != EOF)
            return LF_TOO_BIG;
        if (ferror(fp))
            return LF_ERROR;
    }
    return LF_OK;
}

LoadFileStatus lf_load(FileContents *lf, const Filename *filename) {
    FILE *fp = f_open(filename, "rb", false);
    if (!fp)
        return LF_ERROR;
    LoadFileStatus status = lf_load_fp(lf, fp);
    fclose(fp);
    return status;
}

static lf_ptr lf_keyfile_result(lf_ptr lf, LoadFileStatus status, const char **errptr) {
    const char *error = nullptr;
    if (status == LF_TOO_BIG)
        error = "file is too large to be a key file";
    else if (status == LF_ERROR)
        error = strerror(errno);
    if (error) {
        if (errptr)
            *errptr = error;
        return nullptr;
    }
    return lf;
}

lf_ptr lf_load_keyfile(const Filename *filename, const char **errptr) {
    lf_ptr lf = lf_new(MAX_KEY_FILE_SIZE);
    errno = 0;
    LoadFileStatus status = lf_load(lf.get(), filename);
    return lf_keyfile_result(std::move(lf), status, errptr);
}

lf_ptr lf_load_keyfile_fp(FILE *fp, const char **errptr) {
    lf_ptr lf = lf_new(MAX_KEY_FILE_SIZE);
    errno = 0;
    LoadFileStatus status = lf_load_fp(lf.get(), fp);
    return lf_keyfile_result(std::move(lf), status, errptr);
}
