/*
 * Checks the counted tree by running random operations on it and on a std::vector model side by
 * side, comparing returned pointers, counts, structure and content. Elements are pointers into one
 * static array whose entry v holds v, so pointer identity shows which object the tree kept. The
 * fixture owns the current tree and frees it even when an assertion ends a test early. Further
 * tests cover bulk insertion and deletion, an emptied tree, and the guided search for a free
 * channel id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/tree234.h"
#include "runtime/tree234_testing.h"

namespace {

constexpr int kValues = 1000;
int g_values[kValues]; // element storage: element v is &g_values[v]
int *elem(int v) { return &g_values[v]; }
int val(void *e) { return *static_cast<int *>(e); }

int cmp_int(void *a, void *b) {
    int x = val(a), y = val(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

struct Tree234Test : ::testing::Test {
    static void SetUpTestSuite() { std::iota(g_values, g_values + kValues, 0); }
    // The tree under test; null while none is live, which is how TearDown knows there is nothing
    // left to free.
    tree234 *t = nullptr;
    void TearDown() override {
        if (t)
            freetree234(t);
    }
    void expect_sound() {
        const char *why = tree234_check(t);
        ASSERT_EQ(why, nullptr) << why;
    }
    // Count and invariants after every step; the full content now and then.
    void expect_matches(const std::vector<int> &m, int step) {
        ASSERT_EQ(count234(t), int(m.size()));
        ASSERT_NO_FATAL_FAILURE(expect_sound()) << "step " << step;
        // Reading the whole content costs a descent per element, so it runs at steps 0, 97, 194
        // and so on, while count and structure are checked each time.
        if (step % 97 == 0) {
            ASSERT_EQ(contents(), m);
        }
    }
    // The tree's in-order content, read by position.
    std::vector<int> contents() {
        std::vector<int> out;
        for (int i = 0; i < count234(t); i++)
            out.push_back(val(index234(t, i)));
        return out;
    }
};

// What each relation should find in a sorted model; -1 for nothing.
int model_find(const std::vector<int> &m, const int *key, int rel, int *pos) {
    // lo and hi bracket the elements equal to the key. With {10, 20, 30} and key 20 they are 1 and
    // 2, so LT gives 0, LE 1, GT 2 and GE 1; with key 25 both are 2, so EQ finds nothing and LE
    // gives 1.
    auto lo = key ? std::lower_bound(m.begin(), m.end(), *key) - m.begin() : 0;
    auto hi = key ? std::upper_bound(m.begin(), m.end(), *key) - m.begin() : 0;
    long i = -1;
    switch (rel) {
    case REL234_EQ: i = lo < hi ? lo : -1; break;
    case REL234_LT: i = key ? lo - 1 : long(m.size()) - 1; break;
    case REL234_LE: i = hi - 1; break;
    case REL234_GT: i = key ? hi : 0; break;
    case REL234_GE: i = lo; break;
    }
    if (i < 0 || i >= long(m.size()))
        return -1;
    *pos = int(i);
    return m[i];
}

void expect_relations_match(tree234 *t, const std::vector<int> &m, int key) {
    for (int rel : {REL234_EQ, REL234_LT, REL234_LE, REL234_GT, REL234_GE}) {
        // Both positions start at the same impossible value, so comparing them also proves that
        // the index is left untouched when nothing is found.
        int want_pos = -7, got_pos = -7;
        int want = model_find(m, &key, rel, &want_pos);
        void *got = findrelpos234(t, &key, nullptr, rel, &got_pos);
        ASSERT_EQ(got ? val(got) : -1, want) << "key " << key << " rel " << rel;
        ASSERT_EQ(got_pos, want_pos) << "key " << key << " rel " << rel;
    }
    for (int rel : {REL234_LT, REL234_GT}) {
        int want_pos = -7, got_pos = -7;
        int want = model_find(m, nullptr, rel, &want_pos);
        void *got = findrelpos234(t, nullptr, nullptr, rel, &got_pos);
        ASSERT_EQ(got ? val(got) : -1, want) << "null key rel " << rel;
        ASSERT_EQ(got_pos, want_pos);
    }
}

// delpos234 at a random position, -1 and the count included, on tree and model.
void delete_random_position(tree234 *t, std::vector<int> &m, std::mt19937 &rng) {
    // With five elements this draws from -1 to 5, where -1 and 5 must be refused. On an empty
    // model it draws -1 or 0, both refused.
    int pos = int(rng() % (m.size() + 2)) - 1;
    void *ret = delpos234(t, pos);
    if (pos < 0 || pos >= int(m.size())) {
        ASSERT_EQ(ret, nullptr);
    } else {
        ASSERT_EQ(ret, elem(m[pos]));
        m.erase(m.begin() + pos);
    }
}

TEST_F(Tree234Test, SortedTreeFollowsModelUnderRandomOperations) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        t = newtree234(cmp_int);
        std::vector<int> m;
        for (int step = 0; step < 6000; step++) {
            // Drift the size up and down so trees grow several levels and
            // shrink back through every rotation and merge.
            bool growing = (step / 1500) % 2 == 0;
            int op = int(rng() % 10);
            int v = int(rng() % kValues);
            // While growing, six draws in ten insert and two delete by key; while shrinking it is
            // three and five. One in ten deletes by position and one in ten compares the
            // relations.
            if (op < (growing ? 6 : 3)) {
                bool present = std::binary_search(m.begin(), m.end(), v);
                int copy = v; // an equal but distinct key object
                // A present key is offered as the local copy, so getting elem(v) back shows that
                // the tree returned its stored pointer and not the new one.
                void *ret = add234(t, present ? &copy : elem(v));
                ASSERT_EQ(ret, elem(v));
                if (!present)
                    m.insert(std::lower_bound(m.begin(), m.end(), v), v);
            } else if (op < 8) {
                int copy = v;
                void *ret = del234(t, &copy);
                auto it = std::lower_bound(m.begin(), m.end(), v);
                bool present = it != m.end() && *it == v;
                ASSERT_EQ(ret, present ? elem(v) : nullptr);
                if (present)
                    m.erase(it);
            } else if (op == 8) {
                ASSERT_NO_FATAL_FAILURE(delete_random_position(t, m, rng));
            } else {
                ASSERT_NO_FATAL_FAILURE(expect_relations_match(t, m, v));
            }
            ASSERT_NO_FATAL_FAILURE(expect_matches(m, step));
        }
        ASSERT_EQ(contents(), m);
        freetree234(t);
        // Cleared because the tree was just freed; TearDown would otherwise free it again after
        // the last seed.
        t = nullptr;
    }
}

TEST_F(Tree234Test, UnsortedTreeFollowsModelUnderPositionalOperations) {
    std::mt19937 rng(7);
    t = newtree234(nullptr);
    std::vector<int> m;
    for (int step = 0; step < 6000; step++) {
        bool growing = (step / 1500) % 2 == 0;
        int v = int(rng() % kValues);
        if (int(rng() % 10) < (growing ? 7 : 3)) {
            int pos = int(rng() % (m.size() + 3)) - 1; // out of range at both ends too
            void *ret = addpos234(t, elem(v), pos);
            // A position equal to the size is valid and appends, unlike in deletion, where the
            // last valid one is size - 1.
            if (pos < 0 || pos > int(m.size())) {
                ASSERT_EQ(ret, nullptr);
            } else {
                ASSERT_EQ(ret, elem(v));
                m.insert(m.begin() + pos, v);
            }
        } else {
            ASSERT_NO_FATAL_FAILURE(delete_random_position(t, m, rng));
        }
        ASSERT_NO_FATAL_FAILURE(expect_matches(m, step));
    }
    ASSERT_EQ(contents(), m);
    EXPECT_EQ(add234(t, elem(1)), nullptr) << "an unsorted tree has no keyed insertion";
}

TEST_F(Tree234Test, ThousandShuffledInsertionsThenEveryThirdDeleted) {
    std::vector<int> order(kValues);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    t = newtree234(cmp_int);
    for (int v : order)
        ASSERT_EQ(add234(t, elem(v)), elem(v));
    ASSERT_NO_FATAL_FAILURE(expect_sound());
    EXPECT_EQ(addpos234(t, elem(0), 0), nullptr) << "a sorted tree refuses positions";
    for (int i = 0; i < kValues; i++)
        ASSERT_EQ(index234(t, i), elem(i));
    EXPECT_EQ(index234(t, -1), nullptr);
    EXPECT_EQ(index234(t, kValues), nullptr);

    std::vector<int> left;
    for (int v = 0; v < kValues; v++) {
        if (v % 3 == 0)
            ASSERT_EQ(del234(t, elem(v)), elem(v));
        else
            left.push_back(v);
    }
    ASSERT_NO_FATAL_FAILURE(expect_sound());
    ASSERT_EQ(contents(), left);
    for (int i = 0; i < int(left.size()); i++) {
        int pos = -1;
        ASSERT_EQ(findpos234(t, elem(left[i]), nullptr, &pos), elem(left[i]));
        ASSERT_EQ(pos, i);
    }

    // Empty from the front, then the tree is usable again.
    while (count234(t) > 0)
        ASSERT_NE(delpos234(t, 0), nullptr);
    EXPECT_EQ(index234(t, 0), nullptr);
    EXPECT_EQ(delpos234(t, 0), nullptr);
    int key = 5, untouched = 99;
    EXPECT_EQ(findrelpos234(t, &key, nullptr, REL234_GE, &untouched), nullptr);
    EXPECT_EQ(findrel234(t, nullptr, nullptr, REL234_LT), nullptr);
    EXPECT_EQ(untouched, 99) << "the index is left alone when nothing is found";
    ASSERT_EQ(add234(t, elem(3)), elem(3));
    EXPECT_EQ(count234(t), 1);
    ASSERT_NO_FATAL_FAILURE(expect_sound());
}

// The connection layer's search for the lowest free channel id.
struct Chan {
    unsigned id;
};
int cmp_chan(void *a, void *b) {
    unsigned x = static_cast<Chan *>(a)->id, y = static_cast<Chan *>(b)->id;
    return x < y ? -1 : x > y ? 1 : 0;
}
// Ids are distinct, sorted and start at 256, so an element's id equals 256 plus its position
// exactly while no lower id is free. With 256, 257 and 259 the search sees 257 at position 1 and
// goes right, sees 259 at position 2 and goes left, and ends at position 2, giving 258.
unsigned lowest_free_id(tree234 *t) {
    search234_state ss;
    search234_start(&ss, t);
    while (ss.element) {
        unsigned id = static_cast<Chan *>(ss.element)->id;
        search234_step(&ss, id == 256u + unsigned(ss.index) ? +1 : -1);
    }
    return 256u + unsigned(ss.index);
}

TEST_F(Tree234Test, GuidedSearchFindsLowestFreeChannelId) {
    t = newtree234(cmp_chan);
    EXPECT_EQ(lowest_free_id(t), 256u);

    Chan three[] = {{256}, {257}, {259}};
    for (Chan &c : three)
        add234(t, &c);
    EXPECT_EQ(lowest_free_id(t), 258u);
    for (Chan &c : three)
        del234(t, &c);

    // Larger trees: a run of ids with one gap anywhere, or none at all.
    std::vector<Chan> chans(300);
    // A gap of 0 frees the very first id, 299 leaves 555 free just before the last element, and
    // 300 leaves no hole, so the answer is 556, one past the end.
    for (int gap : {0, 1, 137, 298, 299, 300}) {
        for (int i = 0, id = 256; i < 300; i++, id++) {
            if (i == gap)
                id++;
            chans[i].id = unsigned(id);
            add234(t, &chans[i]);
        }
        EXPECT_EQ(lowest_free_id(t), 256u + unsigned(gap)) << "gap " << gap;
        // The tree has to be empty before the next round rewrites the ids in place, since it holds
        // pointers to these objects and orders them by id.
        while (count234(t))
            delpos234(t, 0);
    }
}

} // namespace
