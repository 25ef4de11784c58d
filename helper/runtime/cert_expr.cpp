// The permitted-host expression language of host CA records:
//   expr := atom { "&&" atom } | atom { "||" atom }
//   atom := "!" atom | "(" expr ")" | host-wildcard | "port:" N [ "-" N ]
// Mixing && and || at one level needs parentheses. Only the first error is
// reported, with the span of text it concerns.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

namespace {

enum TokenType { TOK_LPAR, TOK_RPAR, TOK_AND, TOK_OR, TOK_NOT, TOK_ATOM, TOK_END, TOK_ERROR };

// Positions are offsets into the whole expression, so a token's place can be used directly as an
// error span.
struct Token {
    TokenType type;
    size_t start, len;
    const char *error; // for TOK_ERROR
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The test for a zero byte is needed because strchr also finds the terminator. Without it the word
// scan in lex would run past the end of the text.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c && strchr("*-./:?[]_", c));
}

// Keeps no state: the caller passes where to start and continues at start + len of the token
// returned.
Token lex(const char *text, size_t pos) {
    while (is_space(text[pos]))
        pos++;
    char c = text[pos];
    if (!c)
        return {TOK_END, pos, 0, nullptr};
    switch (c) {
    case '(':
        return {TOK_LPAR, pos, 1, nullptr};
    case ')':
        return {TOK_RPAR, pos, 1, nullptr};
    case '!':
        return {TOK_NOT, pos, 1, nullptr};
    case '&':
    case '|':
        // Reading one character ahead stays in bounds, since at worst it is the terminator.
        if (text[pos + 1] == c)
            return {c == '&' ? TOK_AND : TOK_OR, pos, 2, nullptr};
        return {TOK_ERROR, pos, 1, "unrecognised boolean operator"};
    }
    if (is_word_char(c)) {
        size_t end = pos;
        while (is_word_char(text[end]))
            end++;
        return {TOK_ATOM, pos, end - pos, nullptr};
    }
    return {TOK_ERROR, pos, 1, "unexpected character in expression"};
}

enum NodeType { NODE_AND, NODE_OR, NODE_NOT, NODE_HOST, NODE_PORT };

// The type decides which fields count: children for and, or and not (exactly one for not),
// wildcard for a host, lo and hi for an inclusive port range.
struct ExprNode {
    NodeType type;
    size_t start, len;
    std::vector<std::unique_ptr<ExprNode>> children;
    std::string wildcard;
    unsigned lo = 0, hi = 0;
};
using NodePtr = std::unique_ptr<ExprNode>;

struct Parser {
    const char *text;
    Token tok{};
    const char *error = nullptr;
    size_t err_start = 0, err_len = 0;

    void fail(const char *msg, size_t start, size_t len) {
        if (!error) {
            error = msg;
            err_start = start;
            err_len = len;
        }
    }

    // A bad token is an error wherever it appears.
    void advance() {
        // The end token has length 0, so advancing at the end yields the end again.
        tok = lex(text, tok.start + tok.len);
        if (tok.type == TOK_ERROR)
            fail(tok.error, tok.start, tok.len);
    }

    NodePtr parse_expr();
    NodePtr parse_atom();
    NodePtr parse_port(size_t start, size_t len);
};

NodePtr make_node(NodeType type, size_t start, size_t end) {
    auto n = std::make_unique<ExprNode>();
    n->type = type;
    n->start = start;
    n->len = end - start;
    return n;
}

// On entry tok is the first token of the expression; on success it is the first one after it. A
// run of one operator becomes a single flat node, so "a && b && c" has three children. A null
// result always comes with error set.
NodePtr Parser::parse_expr() {
    NodePtr first = parse_atom();
    if (error)
        return nullptr;
    if (tok.type != TOK_AND && tok.type != TOK_OR)
        return first;
    TokenType op = tok.type;
    size_t start = first->start;
    // The length is not known yet and is set once the last operand has been parsed.
    NodePtr node = make_node(op == TOK_AND ? NODE_AND : NODE_OR, start, start);
    node->children.push_back(std::move(first));
    while (tok.type == op) {
        advance();
        if (error)
            return nullptr;
        NodePtr next = parse_atom();
        if (error)
            return nullptr;
        node->children.push_back(std::move(next));
    }
    const ExprNode &last = *node->children.back();
    node->len = last.start + last.len - start;
    // The loop stopped at the other operator. For "a && b || c" the span starts at a and takes in
    // the "||", nine characters.
    if (tok.type == TOK_AND || tok.type == TOK_OR) {
        fail("expected parentheses to disambiguate && and || on either side of expression",
             start, tok.start + tok.len - start);
        return nullptr;
    }
    return node;
}

// Digits of a port number, capped at 65536 so that any overlong number is
// simply too large.
unsigned read_port(const char *p, size_t len) {
    unsigned v = 0;
    for (size_t i = 0; i < len; i++) {
        v = v * 10 + unsigned(p[i] - '0');
        if (v > 65535)
            v = 65536;
    }
    return v;
}

// The limit matters because the text goes on after the word; there is no terminator at the end of
// the slice.
size_t digit_run(const char *p, size_t maxlen) {
    size_t n = 0;
    while (n < maxlen && p[n] >= '0' && p[n] <= '9')
        n++;
    return n;
}

NodePtr Parser::parse_port(size_t start, size_t len) {
    const size_t prefix = 5; // "port:"
    const char *spec = text + start + prefix;
    size_t speclen = len - prefix;
    size_t n1 = digit_run(spec, speclen);
    size_t n2 = 0;
    bool range = false;
    bool ok = n1 > 0;
    if (ok && n1 < speclen) {
        range = spec[n1] == '-';
        n2 = range ? digit_run(spec + n1 + 1, speclen - n1 - 1) : 0;
        // The two numbers and the dash must use up the whole word. "port:22-80" gives 2 + 1 + 2 =
        // 5, as required, while "port:1-2-3" accounts for 3 of 5 characters and is refused, as is
        // "port:22-" for its missing second number.
        ok = range && n2 > 0 && n1 + 1 + n2 == speclen;
    }
    if (!ok) {
        fail("unable to parse port number specification", start, len);
        return nullptr;
    }
    size_t off1 = start + prefix, off2 = off1 + n1 + 1;
    unsigned lo = read_port(spec, n1);
    unsigned hi = range ? read_port(spec + n1 + 1, n2) : lo;
    if (lo > 65535) {
        fail("port number too large", off1, n1);
        return nullptr;
    }
    // Reached just for a range: a single number has hi equal to lo, which has already passed. So
    // off2, which assumes a dash, is meaningful here.
    if (hi > 65535) {
        fail("port number too large", off2, n2);
        return nullptr;
    }
    if (hi < lo) {
        fail("port number range is backwards", off1, speclen);
        return nullptr;
    }
    NodePtr node = make_node(NODE_PORT, start, start + len);
    node->lo = lo;
    node->hi = hi;
    return node;
}

NodePtr Parser::parse_atom() {
    Token t = tok;
    if (error)
        return nullptr;
    // Takes one atom rather than an expression, so "!a && b" means (!a) && b.
    if (t.type == TOK_NOT) {
        advance();
        NodePtr child = parse_atom();
        if (error)
            return nullptr;
        NodePtr node = make_node(NODE_NOT, t.start, child->start + child->len);
        node->children.push_back(std::move(child));
        return node;
    }
    if (t.type == TOK_LPAR) {
        advance();
        NodePtr inner = parse_expr();
        if (error)
            return nullptr;
        // The span runs from the opening parenthesis through the token found in place of the
        // closing one.
        if (tok.type != TOK_RPAR) {
            fail("expected ')' after parenthesised subexpression", t.start,
                 tok.start + tok.len - t.start);
            return nullptr;
        }
        // Parentheses get no node of their own. The inner node's span is widened over them
        // instead, so spans computed from it by an enclosing node include them.
        inner->start = t.start;
        inner->len = tok.start + tok.len - t.start;
        advance();
        return inner;
    }
    if (t.type == TOK_ATOM) {
        const char *w = text + t.start;
        std::string word(w, t.len);
        if (word.find_first_of(":/") == std::string::npos) {
            advance();
            NodePtr node = make_node(NODE_HOST, t.start, t.start + t.len);
            node->wildcard = word;
            return node;
        }
        if (word.compare(0, 5, "port:") == 0) {
            NodePtr node = parse_port(t.start, t.len);
            // Move on only after success, since advancing past a rejected word would serve no
            // purpose.
            if (node)
                advance();
            return node;
        }
    }
    // Empty text also ends here, at the end token with a span of length 0, so an empty expression
    // is invalid.
    fail("expected a predicate or a parenthesised subexpression", t.start, t.len);
    return nullptr;
}

NodePtr parse(const char *text, Parser &p) {
    p.text = text;
    // An empty token at offset 0 makes the first advance start at the first character.
    p.tok = Token{TOK_END, 0, 0, nullptr};
    p.advance();
    NodePtr node = p.parse_expr();
    if (p.error)
        return nullptr;
    // A complete expression can be followed by leftovers: in "a b" the parser stops at b, and in
    // "a)" at the parenthesis. The span covers all the rest.
    if (p.tok.type != TOK_END) {
        p.fail("unexpected text at end of expression", p.tok.start, strlen(text) - p.tok.start);
        return nullptr;
    }
    return node;
}

bool eval(const ExprNode &n, const char *host, unsigned port) {
    switch (n.type) {
    case NODE_AND:
        for (auto &c : n.children)
            if (!eval(*c, host, port))
                return false;
        return true;
    case NODE_OR:
        for (auto &c : n.children)
            if (eval(*c, host, port))
                return true;
        return false;
    case NODE_NOT:
        return !eval(*n.children[0], host, port);
    case NODE_HOST:
        // Just a positive result counts as a match; zero and negative values both mean no.
        return wc_match(n.wildcard.c_str(), host) > 0;
    case NODE_PORT:
        return n.lo <= port && port <= n.hi;
    }
    return false;
}

} // namespace

// An expression that does not parse matches no host at all, whatever the part before the error
// says.
bool cert_expr_match_str(const char *expression, const char *hostname, unsigned port) {
    Parser p;
    NodePtr tree = parse(expression, p);
    return tree && eval(*tree, hostname, port);
}

// Both outputs are optional and are left unchanged when the expression is valid. The span is in
// offsets into the expression.
bool cert_expr_valid(const char *expression, std::string *error_msg,
                     cert_expr_span *error_span) {
    Parser p;
    NodePtr tree = parse(expression, p);
    if (tree)
        return true;
    if (error_msg)
        *error_msg = p.error ? p.error : "";
    if (error_span)
        *error_span = cert_expr_span{p.err_start, p.err_len};
    return false;
}

// ---------------------------------------------------------------- builder

struct CertExprBuilder {
    std::vector<std::string> wildcards;
};

CertExprBuilder *cert_expr_builder_new() { return new CertExprBuilder; }
void cert_expr_builder_free(CertExprBuilder *eb) { delete eb; }

// Silently drops anything that would not read back as a single host atom once joined. "a b" lexes
// to a word of length 1 instead of 3, "port:22" would turn into a port test, and an empty string
// gives no word.
void cert_expr_builder_add(CertExprBuilder *eb, const char *wildcard) {
    Token t = lex(wildcard, 0);
    if (t.type == TOK_ATOM && t.start == 0 && t.len == strlen(wildcard) &&
        !strpbrk(wildcard, ":/"))
        eb->wildcards.emplace_back(wildcard);
}

// "*.a" and "b" give "*.a || b". With no wildcards the result is empty, which does not parse and
// so matches nothing.
std::string cert_expr_expression(CertExprBuilder *eb) {
    std::string out;
    for (size_t i = 0; i < eb->wildcards.size(); i++) {
        if (i)
            out += " || ";
        out += eb->wildcards[i];
    }
    return out;
}

// ---------------------------------------------------------------- host names

namespace {

// Colons inside square brackets belong to an IPv6 literal and never match;
// neither do the brackets themselves.
const char *host_scan(const char *s, const char *set, bool first) {
    int depth = 0;
    const char *found = nullptr;
    for (; *s; s++) {
        if (*s == '[') {
            depth++;
            continue;
        }
        // A closing bracket with none open falls through and is tested against the set like any
        // other character.
        if (*s == ']' && depth > 0) {
            depth--;
            continue;
        }
        if (depth > 0 && *s == ':')
            continue;
        if (strchr(set, *s)) {
            found = s;
            if (first)
                break;
        }
    }
    return found;
}

} // namespace

char *host_strchr(const char *s, int c) {
    char set[2] = {char(c), '\0'};
    // Searching for a zero byte gives null, unlike strchr, which would return the terminator.
    return const_cast<char *>(c ? host_scan(s, set, true) : nullptr);
}

char *host_strrchr(const char *s, int c) {
    char set[2] = {char(c), '\0'};
    return const_cast<char *>(c ? host_scan(s, set, false) : nullptr);
}

size_t host_strcspn(const char *s, const char *set) {
    const char *hit = host_scan(s, set, true);
    // With no hit the whole length is returned, as strcspn does.
    return hit ? size_t(hit - s) : strlen(s);
}

// Returns a copy the caller owns, without its brackets if they enclose what looks like an IPv6
// literal. "[::1]" becomes "::1", but "[db]" has no colons and "[::1]:22" has text after the
// bracket, so both are copied unchanged.
sfree_ptr<char> host_strduptrim(const char *s) {
    if (s[0] == '[') {
        const char *p = s + 1;
        int colons = 0;
        while (isxdigit(static_cast<unsigned char>(*p)) || *p == ':') {
            if (*p == ':')
                colons++;
            p++;
        }
        // A zone such as "%eth0" may hold characters other than hex digits, so it is skipped up to
        // the bracket and kept in the result.
        if (*p == '%')
            p += strcspn(p, "]");
        if (*p == ']' && !p[1] && colons >= 2) {
            std::string inner(s + 1, size_t(p - s - 1));
            return sfree_ptr<char>(dupstr(inner.c_str()));
        }
    }
    return sfree_ptr<char>(dupstr(s));
}
