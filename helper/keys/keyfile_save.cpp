// Writing a private key file without ever exposing it or losing the old one.
#include <cstdio>
#include <unistd.h>

#include "keys/foreign.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"

bool keyfile_write_private(const Filename *filename, ptrlen text) {
    const char *path = filename_to_str(filename);
    sfree_ptr<char> tmppath(dupprintf("%s.tmp%ld", path, long(getpid())));
    filename_ptr tmpfn(filename_from_str(tmppath.get()));
    // Created 0600: the key is never readable by others, not even briefly.
    FILE *fp = f_open(tmpfn.get(), "wb", true);
    bool ok = fp != nullptr;
    if (fp) {
        ok = fwrite(text.ptr, 1, text.len, fp) == text.len;
        ok = (fflush(fp) == 0) && ok;
        ok = (fsync(fileno(fp)) == 0) && ok;
        ok = (fclose(fp) == 0) && ok;
        if (ok)
            ok = rename(tmppath.get(), path) == 0;
        if (!ok)
            unlink(tmppath.get());
    }
    return ok;
}
