// Counted 2-3-4 tree. Every node records how many elements lie under each
// child, which gives positional access and positions from searches at the
// same O(log n) cost as keyed access.
#include "runtime/tree234.h"

#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/tree234_testing.h"

// Keeps void pointers in a balanced tree whose nodes hold one to three elements and whose leaves
// all lie at the same depth. Insertion walks down to a leaf, and insert_at splits full nodes on
// the way back up; deletion by position is a single walk down that refills a child before entering
// it. Lookups by relation run on the stepwise search, which tracks the position as it descends,
// and deletion by key first turns the key into a position. A change in a subtree must show in the
// counts of all its ancestors, or positions go wrong.
struct node234 {
    node234 *parent;
    // All null in a leaf; otherwise one more than the elements, filled from slot 0.
    node234 *kids[4];
    int counts[4];
    // Filled from slot 0, and a null slot means unused, so a null pointer cannot be stored as an
    // element.
    void *elems[3];
};

struct tree234 {
    node234 *root;
    // Null makes the tree unsorted: elements then go in by position only, and add234 refuses them.
    cmpfn234 cmp;
};

static node234 *node_new() {
    node234 *n = snew<node234>();
    n->parent = nullptr;
    for (int i = 0; i < 4; i++) {
        n->kids[i] = nullptr;
        n->counts[i] = 0;
    }
    for (int i = 0; i < 3; i++)
        n->elems[i] = nullptr;
    return n;
}

static int node_nelems(const node234 *n) {
    return n->elems[2] ? 3 : n->elems[1] ? 2 : n->elems[0] ? 1 : 0;
}

static int node_count(const node234 *n) {
    return n->counts[0] + n->counts[1] + n->counts[2] + n->counts[3] + node_nelems(n);
}

static bool node_is_leaf(const node234 *n) { return n->kids[0] == nullptr; }

static int child_index(const node234 *parent, const node234 *kid) {
    for (int i = 0; i < 4; i++)
        if (parent->kids[i] == kid)
            return i;
    vn_unreachable("tree234: node missing from its parent");
}

// Keeps the links in both directions and the count in step. A null kid is allowed, so the same
// shifting code works on leaves.
static void set_kid(node234 *n, int i, node234 *kid, int count) {
    n->kids[i] = kid;
    n->counts[i] = count;
    if (kid)
        kid->parent = n;
}

tree234 *newtree234(cmpfn234 cmp) {
    tree234 *t = snew<tree234>();
    t->root = nullptr;
    t->cmp = cmp;
    return t;
}

// Frees the nodes only; the elements stay with the caller.
static void free_subtree(node234 *n) {
    if (!n)
        return;
    for (int i = 0; i < 4; i++)
        free_subtree(n->kids[i]);
    safefree(n);
}

void freetree234(tree234 *t) {
    free_subtree(t->root);
    safefree(t);
}

int count234(tree234 *t) { return t->root ? node_count(t->root) : 0; }

// Puts `e` at element slot `ki` of `n`, where child `ki` is replaced by the
// pair (left, right) around it, splitting full nodes on the way up.
static void insert_at(tree234 *t, node234 *n, int ki, node234 *left, int lcount, void *e,
                      node234 *right, int rcount) {
    for (;;) {
        int ne = node_nelems(n);
        if (ne < 3) {
            // Shifts from the top down so nothing is overwritten before it is moved. With two
            // elements and ki 0, elements 0 and 1 move to 1 and 2, and children 1 and 2 move to 2
            // and 3; left and right then take slots 0 and 1.
            for (int i = ne; i > ki; i--)
                n->elems[i] = n->elems[i - 1];
            for (int i = ne + 1; i > ki + 1; i--)
                set_kid(n, i, n->kids[i - 1], n->counts[i - 1]);
            n->elems[ki] = e;
            set_kid(n, ki, left, lcount);
            set_kid(n, ki + 1, right, rcount);
            break;
        }

        // Four elements and five children, in order, then split 2 / up / 1.
        void *el[4];
        node234 *kd[5];
        int ct[5];
        for (int i = 0, j = 0; i < 4; i++)
            el[i] = i == ki ? e : n->elems[j++];
        for (int i = 0; i < 5; i++) {
            if (i < ki)
                kd[i] = n->kids[i], ct[i] = n->counts[i];
            else if (i == ki)
                kd[i] = left, ct[i] = lcount;
            else if (i == ki + 1)
                kd[i] = right, ct[i] = rcount;
            else
                kd[i] = n->kids[i - 1], ct[i] = n->counts[i - 1];
        }

        // The new node takes the lower half and n keeps the upper, so n is still linked in its
        // parent and child_index can find it below.
        node234 *lnode = node_new();
        lnode->elems[0] = el[0];
        lnode->elems[1] = el[1];
        for (int i = 0; i < 3; i++)
            set_kid(lnode, i, kd[i], ct[i]);

        n->elems[0] = el[3];
        n->elems[1] = n->elems[2] = nullptr;
        set_kid(n, 0, kd[3], ct[3]);
        set_kid(n, 1, kd[4], ct[4]);
        n->kids[2] = n->kids[3] = nullptr;
        n->counts[2] = n->counts[3] = 0;

        void *up = el[2];
        // Splitting the root is how the tree gains a level. Both counts are computed afresh and
        // nothing lies above, so the loop that corrects counts is skipped.
        if (!n->parent) {
            node234 *root = node_new();
            root->elems[0] = up;
            set_kid(root, 0, lnode, node_count(lnode));
            set_kid(root, 1, n, node_count(n));
            t->root = root;
            return;
        }
        node234 *p = n->parent;
        ki = child_index(p, n);
        left = lnode, lcount = node_count(lnode);
        right = n, rcount = node_count(n);
        e = up;
        n = p;
    }

    // Counts above the node that absorbed the element are one short.
    for (node234 *p = n->parent; p; n = p, p = p->parent)
        p->counts[child_index(p, n)] = node_count(n);
}

// index is used only in an unsorted tree. Returns e when it went in, or the equal element already
// there, leaving the tree unchanged.
static void *add_internal(tree234 *t, void *e, int index) {
    if (!t->root) {
        t->root = node_new();
        t->root->elems[0] = e;
        return e;
    }
    node234 *n = t->root;
    int ki;
    for (;;) {
        int ne = node_nelems(n);
        if (t->cmp) {
            for (ki = 0; ki < ne; ki++) {
                int c = t->cmp(e, n->elems[ki]);
                if (c == 0)
                    return n->elems[ki];
                if (c < 0)
                    break;
            }
        } else if (node_is_leaf(n)) {
            ki = index;
        } else {
            // Steps over whole children and their separators. With counts 3 and 4, index 5 becomes
            // 1 inside child 1, while index 3 goes to the end of child 0.
            for (ki = 0; ki < ne && index > n->counts[ki]; ki++)
                index -= n->counts[ki] + 1;
        }
        if (node_is_leaf(n))
            break;
        n = n->kids[ki];
    }
    insert_at(t, n, ki, nullptr, 0, e, nullptr, 0);
    return e;
}

void *add234(tree234 *t, void *e) {
    if (!t->cmp)
        return nullptr;
    return add_internal(t, e, -1);
}

void *addpos234(tree234 *t, void *e, int index) {
    if (t->cmp || index < 0 || index > count234(t))
        return nullptr;
    return add_internal(t, e, index);
}

void *index234(tree234 *t, int index) {
    if (!t->root || index < 0 || index >= count234(t))
        return nullptr;
    node234 *n = t->root;
    for (;;) {
        int ne = node_nelems(n);
        int ki;
        for (ki = 0; ki < ne; ki++) {
            // With counts 2 and 3, index 2 becomes 0 and names element 0; index 4 becomes 2, then
            // 1, and goes on into child 1. The range check above guarantees a hit before a leaf's
            // missing child is followed.
            if (index < n->counts[ki])
                break;
            index -= n->counts[ki];
            if (index == 0)
                return n->elems[ki];
            index--;
        }
        n = n->kids[ki];
    }
}

// Examines the middle of the slots still in play in the current node.
static void search_pick(search234_state *state) {
    node234 *n = state->_node;
    int mid = (state->_lo + state->_hi) / 2;
    state->_last = mid;
    state->element = n->elems[mid];
    int index = state->_base;
    for (int i = 0; i < mid; i++)
        index += n->counts[i] + 1;
    state->index = index + n->counts[mid];
}

void search234_start(search234_state *state, tree234 *t) {
    state->_node = t->root;
    state->_base = 0;
    if (!state->_node) {
        state->element = nullptr;
        state->index = 0;
        return;
    }
    state->_lo = 0;
    state->_hi = node_nelems(state->_node) - 1;
    search_pick(state);
}

void search234_step(search234_state *state, int direction) {
    vn_assert(direction != 0);
    vn_assert(state->element);
    node234 *n = state->_node;
    if (direction < 0)
        state->_hi = state->_last - 1;
    else
        state->_lo = state->_last + 1;

    if (state->_lo > state->_hi) {
        // No slot left here: the target lies in the child between them.
        int kid = state->_lo;
        // The children and separators left of the chosen child now lie before the search. In a
        // leaf the children count zero, so this yields the position of the gap where the search
        // ends.
        for (int i = 0; i < kid; i++)
            state->_base += n->counts[i] + 1;
        if (node_is_leaf(n)) {
            state->element = nullptr;
            state->index = state->_base;
            return;
        }
        n = state->_node = n->kids[kid];
        state->_lo = 0;
        state->_hi = node_nelems(n) - 1;
    }
    search_pick(state);
}

// Searches for the key or the gap where it belongs, then takes the neighbour on the wanted side. A
// cmp passed here must agree with the order the elements are stored in, or the search goes the
// wrong way.
void *findrelpos234(tree234 *t, void *e, cmpfn234 cmp, int relation, int *index) {
    if (!cmp)
        cmp = t->cmp;
    vn_assert(cmp);
    vn_assert(e || relation == REL234_LT || relation == REL234_GT);

    int dir = relation == REL234_LT || relation == REL234_LE ? -1
              : relation == REL234_EQ                        ? 0
                                                             : +1;
    bool equal_ok = relation != REL234_LT && relation != REL234_GT;

    search234_state ss;
    search234_start(&ss, t);
    while (ss.element) {
        // With no key, LT has dir -1 and so steps right to the very end, where the last element is
        // the answer; GT steps left to the first.
        int c = e ? cmp(e, ss.element) : -dir;
        if (c == 0) {
            if (equal_ok) {
                if (index)
                    *index = ss.index;
                return ss.element;
            }
            // An equal element does not satisfy a strict relation, so the search moves past it:
            // for LT it ends in the gap just before it, for GT just after.
            c = dir;
        }
        search234_step(&ss, c);
    }

    if (relation == REL234_EQ)
        return nullptr;
    // The gap's position is also that of the element after it. In {10, 20, 30}, key 25 ends at gap
    // 2: GE takes position 2, which is 30, and LE takes position 1, which is 20. index234 turns -1
    // and the count into null.
    int pos = ss.index;
    if (dir < 0)
        pos--;
    void *found = index234(t, pos);
    if (found && index)
        *index = pos;
    return found;
}

void *find234(tree234 *t, void *e, cmpfn234 cmp) {
    return findrelpos234(t, e, cmp, REL234_EQ, nullptr);
}

void *findrel234(tree234 *t, void *e, cmpfn234 cmp, int relation) {
    return findrelpos234(t, e, cmp, relation, nullptr);
}

void *findpos234(tree234 *t, void *e, cmpfn234 cmp, int *index) {
    return findrelpos234(t, e, cmp, REL234_EQ, index);
}

// Joins child ki, the separating element ki and child ki + 1 into child ki.
// Returns the merged node, which replaces an emptied root.
static node234 *merge_kids(tree234 *t, node234 *n, int ki) {
    node234 *left = n->kids[ki], *right = n->kids[ki + 1];
    int ln = node_nelems(left), rn = node_nelems(right);
    // Both children have one element when delpos234 merges them, so with the separator the result
    // has three and fits.
    vn_assert(ln + rn + 1 <= 3);

    left->elems[ln] = n->elems[ki];
    for (int i = 0; i < rn; i++)
        left->elems[ln + 1 + i] = right->elems[i];
    for (int i = 0; i <= rn; i++)
        set_kid(left, ln + 1 + i, right->kids[i], right->counts[i]);
    safefree(right);

    int ne = node_nelems(n);
    for (int i = ki; i < ne - 1; i++)
        n->elems[i] = n->elems[i + 1];
    n->elems[ne - 1] = nullptr;
    for (int i = ki + 1; i < ne; i++)
        set_kid(n, i, n->kids[i + 1], n->counts[i + 1]);
    n->kids[ne] = nullptr;
    n->counts[ne] = 0;
    n->counts[ki] = node_count(left);

    if (ne == 1) { // n was a root holding only the separator
        vn_assert(n == t->root);
        safefree(n);
        left->parent = nullptr;
        t->root = left;
    }
    return left;
}

// Moves the last element of child ki - 1 through the parent into child ki.
static void rotate_from_left(node234 *n, int ki) {
    node234 *kid = n->kids[ki], *left = n->kids[ki - 1];
    int kn = node_nelems(kid), ln = node_nelems(left);
    for (int i = kn; i > 0; i--)
        kid->elems[i] = kid->elems[i - 1];
    for (int i = kn + 1; i > 0; i--)
        set_kid(kid, i, kid->kids[i - 1], kid->counts[i - 1]);
    kid->elems[0] = n->elems[ki - 1];
    // The child that followed the moved element in left now comes first in kid, which keeps the
    // order.
    set_kid(kid, 0, left->kids[ln], left->counts[ln]);
    n->elems[ki - 1] = left->elems[ln - 1];
    left->elems[ln - 1] = nullptr;
    left->kids[ln] = nullptr;
    left->counts[ln] = 0;
    n->counts[ki - 1] = node_count(left);
    n->counts[ki] = node_count(kid);
}

// Moves the first element of child ki + 1 through the parent into child ki.
static void rotate_from_right(node234 *n, int ki) {
    node234 *kid = n->kids[ki], *right = n->kids[ki + 1];
    int kn = node_nelems(kid), rn = node_nelems(right);
    kid->elems[kn] = n->elems[ki];
    set_kid(kid, kn + 1, right->kids[0], right->counts[0]);
    n->elems[ki] = right->elems[0];
    for (int i = 0; i < rn - 1; i++)
        right->elems[i] = right->elems[i + 1];
    right->elems[rn - 1] = nullptr;
    for (int i = 0; i < rn; i++)
        set_kid(right, i, right->kids[i + 1], right->counts[i + 1]);
    right->kids[rn] = nullptr;
    right->counts[rn] = 0;
    n->counts[ki] = node_count(kid);
    n->counts[ki + 1] = node_count(right);
}

// Deletes in one walk down. A node other than the root has at least two elements when it is
// entered, so taking one away never empties it and nothing has to be repaired upwards. Counts are
// lowered on the way, which is why the range check comes first: after it the deletion must go
// through.
void *delpos234(tree234 *t, int index) {
    if (!t->root || index < 0 || index >= count234(t))
        return nullptr;

    node234 *n = t->root;
    void *retval = nullptr;
    // Set once the target has been swapped for its in-order neighbour,
    // which is then deleted from below and lands in this slot.
    void **replace = nullptr;

    for (;;) {
        int ne = node_nelems(n);
        if (node_is_leaf(n)) {
            void *e = n->elems[index];
            if (ne == 1) { // only a root leaf can get here with one element
                vn_assert(n == t->root);
                safefree(n);
                t->root = nullptr;
                return e;
            }
            for (int i = index; i < ne - 1; i++)
                n->elems[i] = n->elems[i + 1];
            n->elems[ne - 1] = nullptr;
            if (replace) {
                *replace = e;
                return retval;
            }
            return e;
        }

        int ki;
        bool here = false;
        for (ki = 0; ki < ne; ki++) {
            if (index < n->counts[ki])
                break;
            if (index == n->counts[ki]) {
                here = true;
                break;
            }
            index -= n->counts[ki] + 1;
        }

        if (here) {
            if (node_nelems(n->kids[ki]) >= 2) {
                // The predecessor, at position count - 1 of the left child, is removed instead and
                // later put in this slot. replace stays valid because the later rotations and
                // merges only change nodes below this one.
                retval = n->elems[ki];
                replace = &n->elems[ki];
                index = n->counts[ki] - 1;
                n->counts[ki]--;
                n = n->kids[ki];
            } else if (node_nelems(n->kids[ki + 1]) >= 2) {
                retval = n->elems[ki];
                replace = &n->elems[ki];
                index = 0;
                n->counts[ki + 1]--;
                n = n->kids[ki + 1];
            } else {
                // The element moves down into the merged node, in the middle.
                node234 *merged = merge_kids(t, n, ki);
                // When the merge emptied the root, n has been freed and no parent count is left to
                // lower.
                if (merged != t->root)
                    n->counts[ki]--;
                n = merged;
            }
            // In a merge, `index` (the left child's count) still points at it.
            continue;
        }

        // Entering child ki: make sure it can spare an element.
        if (node_nelems(n->kids[ki]) == 1) {
            if (ki > 0 && node_nelems(n->kids[ki - 1]) >= 2) {
                rotate_from_left(n, ki);
                // The child gained elements in front of the target: the moved subtree and one
                // separator. If that subtree holds 3, the index grows by 4.
                index += n->kids[ki]->counts[0] + 1;
            } else if (ki < ne && node_nelems(n->kids[ki + 1]) >= 2) {
                rotate_from_right(n, ki);
            } else {
                if (ki > 0) {
                    ki--;
                    // The target's child becomes the right part of the merged node, so the index
                    // must skip the left part and the separator.
                    index += n->counts[ki] + 1;
                }
                node234 *merged = merge_kids(t, n, ki);
                if (merged == t->root) {
                    // The merged node is the new root and n is gone, so the walk starts over
                    // there, with index already counted from its start.
                    n = merged;
                    continue;
                }
            }
        }
        n->counts[ki]--;
        n = n->kids[ki];
    }
}

void *del234(tree234 *t, void *e) {
    int index;
    if (!findrelpos234(t, e, nullptr, REL234_EQ, &index))
        return nullptr;
    return delpos234(t, index);
}

// Walks a subtree, returning its element count or -1 with *why set.
static int check_node(tree234 *t, node234 *n, node234 *parent, int depth, int *leafdepth,
                      void **prev, const char **why) {
    if (n->parent != parent)
        return *why = "wrong parent pointer", -1;
    int ne = node_nelems(n);
    if (ne == 0)
        return *why = "node without elements", -1;
    for (int i = ne; i < 3; i++)
        if (n->elems[i])
            return *why = "element slots not filled from the first", -1;
    bool leaf = node_is_leaf(n);
    for (int i = 0; i < 4; i++) {
        bool want = !leaf && i <= ne;
        if ((n->kids[i] != nullptr) != want)
            return *why = "wrong number of children", -1;
        if (!n->kids[i] && n->counts[i] != 0)
            return *why = "count for a missing child", -1;
    }
    if (leaf) {
        if (*leafdepth < 0)
            *leafdepth = depth;
        else if (*leafdepth != depth)
            return *why = "leaves at different depths", -1;
    }
    int total = 0;
    for (int i = 0; i <= ne; i++) {
        if (!leaf) {
            int c = check_node(t, n->kids[i], n, depth + 1, leafdepth, prev, why);
            if (c < 0)
                return -1;
            if (c != n->counts[i])
                return *why = "child count differs from its subtree", -1;
            total += c;
        }
        if (i < ne) {
            // Strictly ascending: equal neighbours also fail. *prev carries the previous element
            // across nodes, so the order is checked over the whole walk.
            if (t->cmp && *prev && t->cmp(*prev, n->elems[i]) >= 0)
                return *why = "elements out of order", -1;
            *prev = n->elems[i];
            total++;
        }
    }
    return total;
}

// Returns null for a sound tree, an empty one included, or a text naming the first broken rule
// met.
const char *tree234_check(tree234 *t) {
    if (!t->root)
        return nullptr;
    const char *why = nullptr;
    int leafdepth = -1;
    void *prev = nullptr;
    check_node(t, t->root, nullptr, 0, &leafdepth, &prev, &why);
    return why;
}
