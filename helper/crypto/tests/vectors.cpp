/*
 * Supplies crypto tests with inputs and expected values, either from vector files or from Python
 * scripts run as a child process. The file reader groups lines into records; a test then fetches
 * fields through get, which notes each key it hands out, and check_all_used afterwards reports
 * those never fetched. Problems are recorded as gtest failures while the functions still return,
 * so callers may receive empty or partial results.
 */
#include "vectors.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

std::string tohex(const void *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    auto *p = static_cast<const unsigned char *>(data);
    std::string s;
    for (size_t i = 0; i < len; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::vector<unsigned char> unhex(std::string_view hex) {
    std::vector<unsigned char> out;
    // Setting bit 0x20 folds upper case to lower, so 'A' and 'a' both give 10. Input must be hex
    // digits, as others are not detected.
    auto val = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(val(hex[i]) * 16 + val(hex[i + 1])));
    return out;
}

std::vector<unsigned char> pattern_message(size_t len, size_t salt) {
    std::vector<unsigned char> v(len);
    for (size_t i = 0; i < len; i++)
        v[i] = static_cast<unsigned char>(i * 31 + len + salt);
    return v;
}

std::string digest_hex(const hash_desc *alg, const std::vector<unsigned char> &data, bool bytewise) {
    hash_ptr h = ssh_hash_make(alg);
    if (bytewise)
        for (unsigned char c : data)
            put_byte(h.get(), c);
    else
        put_data(h.get(), data.data(), data.size());
    unsigned char out[MAX_HASH_LEN];
    ssh_hash_digest(h.get(), out);
    return tohex(out, ssh_hash_alg(h.get())->hlen);
}

std::vector<std::string> run_python(const std::string &script, const std::string &args) {
    std::string cmd = "/usr/bin/python3 " VENDREL_CRYPTO_TEST_DIR "/" + script + " " + args;
    FILE *fp = popen(cmd.c_str(), "r");
    EXPECT_NE(fp, nullptr) << cmd;
    std::vector<std::string> lines;
    if (!fp)
        return lines;
    std::string cur;
    int c;
    while ((c = fgetc(fp)) != EOF) {
        // A line is stored only when its newline arrives, so a script must end its last line with
        // one.
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += char(c);
        }
    }
    int status = pclose(fp);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    return lines;
}

const std::string &VectorRecord::get(const std::string &key) const {
    auto it = fields.find(key);
    if (it == fields.end()) {
        ADD_FAILURE() << "vector at line " << line << " lacks " << key;
        // The function returns a reference, so the fallback has to outlive the call.
        static const std::string empty;
        return empty;
    }
    // Only get marks a field as used; has does not, so merely testing for a field still leaves it
    // reported as unused.
    used.insert(key);
    return it->second;
}

std::vector<unsigned char> VectorRecord::message() const {
    if (has("msg")) {
        const std::string &s = get("msg");
        return {s.begin(), s.end()};
    }
    if (has("hex"))
        return unhex(get("hex"));
    const std::string &r = get("repeat");
    // Splits at the first star, so the text may contain stars itself: "3*ab" gives count 3 and
    // unit "ab", filling six bytes with "ababab".
    size_t star = r.find('*');
    size_t count = std::stoul(r.substr(0, star));
    std::string unit = r.substr(star + 1);
    std::vector<unsigned char> v(count * unit.size());
    for (size_t i = 0; i < v.size(); i++)
        v[i] = static_cast<unsigned char>(unit[i % unit.size()]);
    return v;
}

void VectorRecord::check_all_used() const {
    for (auto &[k, v] : fields)
        EXPECT_TRUE(used.count(k)) << "unused field " << k << " in vector at line " << line;
}

std::vector<VectorRecord> read_vectors(const std::string &name) {
    std::ifstream in(std::string(VENDREL_CRYPTO_TEST_DIR "/data/") + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<VectorRecord> out;
    VectorRecord cur;
    std::string line;
    int lineno = 0;
    auto flush = [&] {
        // Skipping empty records lets several blank lines in a row, or blank lines at the top, act
        // as one separator.
        if (!cur.fields.empty())
            out.push_back(cur);
        cur = VectorRecord();
    };
    while (std::getline(in, line)) {
        lineno++;
        if (!line.empty() && line[0] == '#')
            continue;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            flush();
            continue;
        }
        size_t eq = line.find(" = ");
        EXPECT_NE(eq, std::string::npos) << name << ":" << lineno;
        if (eq == std::string::npos)
            continue;
        // A record is known by the line of its first field, which failure messages quote.
        if (cur.fields.empty())
            cur.line = lineno;
        std::string key = line.substr(0, eq);
        EXPECT_FALSE(cur.has(key)) << name << ":" << lineno << " repeats " << key;
        // The split is at the first " = ", so a value may contain that sequence: "a = b = c"
        // stores "b = c" under "a".
        cur.fields[key] = line.substr(eq + 3);
    }
    // The last record may end at the end of the file with no blank line after it.
    flush();
    return out;
}
