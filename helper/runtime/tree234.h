// tree234: a counted 2-3-4 tree, sorted by a comparison function or placed
// by position. It stores element pointers and never owns the elements.
#pragma once

using cmpfn234 = int (*)(void *a, void *b);

struct tree234;

enum { REL234_EQ, REL234_LT, REL234_LE, REL234_GT, REL234_GE };

tree234 *newtree234(cmpfn234 cmp);
void freetree234(tree234 *t);
void *add234(tree234 *t, void *e);
void *addpos234(tree234 *t, void *e, int index);
void *index234(tree234 *t, int index);
void *find234(tree234 *t, void *e, cmpfn234 cmp);
void *findrel234(tree234 *t, void *e, cmpfn234 cmp, int relation);
void *findpos234(tree234 *t, void *e, cmpfn234 cmp, int *index);
void *findrelpos234(tree234 *t, void *e, cmpfn234 cmp, int relation, int *index);
void *del234(tree234 *t, void *e);
void *delpos234(tree234 *t, int index);
int count234(tree234 *t);

// A binary search steered by the caller: compare the target with
// `element`, then step with a negative direction when the target lies
// before it, positive when after. When `element` becomes null the search is
// over and `index` is where the target would be inserted.
struct node234;
struct search234_state {
    void *element;
    int index;
    // private
    node234 *_node;
    int _lo, _hi, _last, _base;
};
void search234_start(search234_state *state, tree234 *t);
void search234_step(search234_state *state, int direction);
