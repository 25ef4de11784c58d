/*
 * Turns client configuration text into proposed sessions in two passes. ParseState::parse() cuts
 * the lines into blocks and calls include() for Include lines, which calls parse() again for each
 * file it reads, so included blocks land where their Include line stood. result() then gathers,
 * for each concrete alias, the global directives and those of the accepting blocks and hands them
 * to mapSSHConfigDirectives(). Reading order must survive all of this, since the first value of a
 * single-valued keyword wins there. result() moves the lists out, so it is called once, after
 * parsing.
 */
#include "core/sshconfig/ssh_config_reader.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <QDir>
#include <QHash>
#include <QSet>

#include "core/sshconfig/ssh_config_lines.h"
#include "core/sshconfig/ssh_glob.h"

using namespace Qt::Literals::StringLiterals;

namespace vendrel {
namespace {

// The host patterns of one Host line, sorted for quick tests: concrete
// patterns are looked up, only wildcard patterns are matched one by one.
struct HostCondition {
    bool never = false; // a Match block
    QSet<QString> literal, literalNot;
    QStringList wild, wildNot;

    // The "!" is cut off before sorting. For "web* !web1 db", wild gets web*, literalNot gets web1
    // and literal gets db; accepts() then takes web2 and db but turns down web1.
    static std::shared_ptr<const HostCondition> fromPatterns(const QStringList &patterns) {
        auto c = std::make_shared<HostCondition>();
        for (const QString &p : patterns) {
            const bool negated = p.startsWith(u'!');
            const QString body = negated ? p.sliced(1) : p;
            const bool wildcard = sshGlobHasWildcard(body);
            if (wildcard)
                (negated ? c->wildNot : c->wild).append(body);
            else
                (negated ? c->literalNot : c->literal).insert(body);
        }
        return c;
    }

    // Used as a guard too, this also shuts out the blocks of files included inside a Match block.
    static std::shared_ptr<const HostCondition> neverMatches() {
        auto c = std::make_shared<HostCondition>();
        c->never = true;
        return c;
    }

    static bool anyMatch(const QStringList &patterns, const QString &alias) {
        return std::any_of(patterns.cbegin(), patterns.cend(),
                           [&](const QString &p) { return sshGlobMatch(p, alias); });
    }

    // One positive pattern matches and no "!" pattern does.
    bool accepts(const QString &alias) const {
        // A line that holds only "!" patterns has no positive hit and so accepts no alias.
        if (never || !(literal.contains(alias) || anyMatch(wild, alias)))
            return false;
        return !literalNot.contains(alias) && !anyMatch(wildNot, alias);
    }
};
using Condition = std::shared_ptr<const HostCondition>;

struct Block {
    QStringList patterns;
    // Null for the global part, which accepts every alias.
    Condition condition;
    // The blocks around the Include lines that brought this block in: an
    // included file applies only where its Include line does.
    QList<Condition> guards;
    QList<SSHConfigDirective> directives;
    bool isMatch = false;
    // Opened by a Host line, not the continuation of an earlier block after
    // an Include returned.
    bool fromHostLine = true;

    bool accepts(const QString &alias) const {
        if (condition && !condition->accepts(alias))
            return false;
        return std::all_of(guards.cbegin(), guards.cend(),
                           [&](const Condition &g) { return g->accepts(alias); });
    }
};

// A slash at index 0 must stay: "/config" gives "/", not an empty folder.
QString parentFolder(const QString &path) {
    qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.first(slash);
}

QString joinPath(const QString &folder, const QString &name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

class ParseState {
public:
    explicit ParseState(const SSHConfigFileSystem &fs) : fs_(fs), home_(fs.homePath()) {}

    void parse(QStringView text, const QString &baseFolder, int level);
    SSHConfigParseResult result();

    QStringList failedIncludes;

private:
    // Moving the block out leaves the optional engaged, so without the reset a second call would
    // append an emptied block.
    void finishCurrent() {
        if (current_)
            blocks_.append(std::move(*current_));
        current_.reset();
    }
    void startBlock(Block block) {
        finishCurrent();
        current_ = std::move(block);
        ++blocksStarted_;
    }
    void include(const QString &argument, const QString &baseFolder, int level);
    QStringList expand(const QString &argument, const QString &baseFolder) const;

    const SSHConfigFileSystem &fs_;
    QString home_;
    QList<Block> blocks_;
    QList<SSHConfigDirective> global_;
    QStringList matchBlocks_, includedFiles_;
    std::optional<Block> current_;
    // The conditions of the blocks around the Include being read.
    QList<Condition> guards_;
    int blocksStarted_ = 0;
    // Included text and listed paths, in characters, for one whole parse:
    // bounds the work when Includes fan out (a file including itself many
    // times over) far below what the depth limit alone would allow.
    qint64 budget_ = 16 * 1024 * 1024;
};

void ParseState::parse(QStringView text, const QString &baseFolder, int level) {
    for (SSHConfigDirective &d : readSSHConfigLines(text)) {
        if (d.keyword == u"host") {
            Block block;
            block.patterns = d.value.split(u' ', Qt::SkipEmptyParts);
            block.condition = HostCondition::fromPatterns(block.patterns);
            block.guards = guards_;
            startBlock(std::move(block));
        } else if (d.keyword == u"match") {
            matchBlocks_.append(d.value);
            Block block;
            block.condition = HostCondition::neverMatches();
            block.guards = guards_;
            block.isMatch = true;
            startBlock(std::move(block));
        } else if (d.keyword == u"include") {
            // What surrounds the Include line goes on after it, whatever
            // blocks the included files opened.
            std::optional<Block> around;
            // The directives stay behind in the open block; copying them as well would apply them
            // twice and repeat items such as forwardings.
            if (current_) {
                around.emplace();
                around->patterns = current_->patterns;
                around->condition = current_->condition;
                around->guards = current_->guards;
                around->isMatch = current_->isMatch;
                around->fromHostLine = false;
            }
            // The added guard holds only while the included files are read; blocks opened after
            // the Include must not inherit it.
            const QList<Condition> savedGuards = guards_;
            if (around && around->condition)
                guards_.append(around->condition);
            const int started = blocksStarted_;
            for (const QString &piece : d.value.split(u' ', Qt::SkipEmptyParts))
                include(piece, baseFolder, level);
            guards_ = savedGuards;
            // If the files opened no block, current_ is still the surrounding one and takes the
            // next lines. Otherwise the surroundings resume as a new block behind the included
            // ones: "Host a" with User, Include and Port lines, whose file opens "Host a" too,
            // gives three blocks, and a Port in the file comes before the one after the Include.
            if (blocksStarted_ != started) {
                finishCurrent();
                if (around) {
                    current_ = std::move(*around);
                } else {
                    // Later lines can't go back to global_, which result() puts ahead of all
                    // blocks. A block without condition or guards accepts every alias, yet keeps
                    // their place.
                    current_.emplace();
                    current_->fromHostLine = false;
                }
            }
        } else if (current_) {
            current_->directives.append(std::move(d));
        } else {
            global_.append(std::move(d));
        }
    }
}

// The paths an Include argument names, unsorted.
QStringList ParseState::expand(const QString &argument, const QString &baseFolder) const {
    QString path = expandSSHConfigTilde(argument, home_);
    if (!path.startsWith(u'/'))
        path = joinPath(baseFolder, path);
    if (!sshGlobHasWildcard(path))
        return fs_.kind(path) == SSHConfigFileSystem::Kind::missing ? QStringList() : QStringList{path};

    QStringList reached{u"/"_s};
    for (const QString &component : path.split(u'/', Qt::SkipEmptyParts)) {
        QStringList next;
        const bool wildcard = sshGlobHasWildcard(component);
        for (const QString &folder : std::as_const(reached)) {
            if (wildcard) {
                const std::optional<QStringList> names = fs_.list(folder);
                if (!names)
                    continue;
                for (const QString &name : *names)
                    if (sshGlobMatch(component, name))
                        next.append(joinPath(folder, name));
            } else {
                const QString candidate = joinPath(folder, component);
                if (fs_.kind(candidate) != SSHConfigFileSystem::Kind::missing)
                    next.append(candidate);
            }
        }
        reached = std::move(next);
        if (reached.isEmpty())
            break;
    }
    QStringList files;
    for (const QString &p : std::as_const(reached))
        if (fs_.kind(p) == SSHConfigFileSystem::Kind::other)
            files.append(p);
    return files;
}

void ParseState::include(const QString &argument, const QString &baseFolder, int level) {
    QStringList paths = expand(argument, baseFolder);
    // Paths are charged as well, one more than their length each: "/a/b" and "/a/c" cost 10. So
    // even Includes of empty files use up the budget.
    qint64 cost = 0;
    for (const QString &p : std::as_const(paths))
        cost += p.size() + 1;
    if (paths.isEmpty() || cost > budget_) {
        failedIncludes.append(argument);
        return;
    }
    budget_ -= cost;
    // Order decides which value comes first, so it must not depend on how a folder was listed.
    // Sorting is by character code: "10.conf" precedes "9.conf".
    std::sort(paths.begin(), paths.end());
    for (const QString &p : std::as_const(paths)) {
        includedFiles_.append(p);
        // The top text is level 0, so files are read at levels 1 to 3. This also stops a file that
        // includes itself.
        if (level + 1 > SSHConfigImport::kMaxIncludeDepth) {
            failedIncludes.append(p);
            continue;
        }
        std::optional<QString> text = fs_.readText(p);
        if (!text || text->size() > budget_) {
            failedIncludes.append(p);
            continue;
        }
        budget_ -= text->size();
        parse(*text, parentFolder(p), level + 1);
    }
}

SSHConfigParseResult ParseState::result() {
    // No later line closes the last block; left open, its directives would be lost.
    finishCurrent();
    SSHConfigParseResult out;
    for (const Block &b : std::as_const(blocks_)) {
        // A continuation block carries copies of the patterns and would list them again.
        if (!b.fromHostLine || b.isMatch)
            continue;
        for (const QString &p : b.patterns)
            if (sshGlobHasWildcard(p) || p.startsWith(u'!'))
                out.defaultedFrom.append(p);
    }
    // An alias written in several Host lines gets the same entry each time.
    QHash<QString, SSHConfigEntry> made;
    for (const Block &b : std::as_const(blocks_)) {
        if (!b.fromHostLine || b.isMatch)
            continue;
        for (const QString &alias : b.patterns) {
            if (sshGlobHasWildcard(alias) || alias.startsWith(u'!'))
                continue;
            auto it = made.constFind(alias);
            if (it == made.cend()) {
                // The block that names the alias gets no special place. If its guards turn the
                // alias down, as inside a Match block, the alias still has an entry, but without
                // that block's directives.
                QList<SSHConfigDirective> list = global_;
                for (const Block &applicable : std::as_const(blocks_))
                    if (!applicable.isMatch && applicable.accepts(alias))
                        list += applicable.directives;
                SSHConfigMapped mapped = mapSSHConfigDirectives(list, home_);
                // As in OpenSSH, an alias without a HostName is itself the host to connect to.
                if (!mapped.settings.contains(u"HostName"_s))
                    mapped.settings.insert(u"HostName"_s, alias);
                it = made.insert(alias, {alias, std::move(mapped.settings), std::move(mapped.unsupported)});
            }
            out.entries.append(*it);
        }
    }
    out.matchBlocks = std::move(matchBlocks_);
    out.includedFiles = std::move(includedFiles_);
    out.failedIncludes = std::move(failedIncludes);
    out.globalDefaults = int(global_.size());
    return out;
}

} // namespace

namespace SSHConfigImport {

SSHConfigParseResult parseFile(const QString &path, const SSHConfigFileSystem &fs) {
    // Relative Includes resolve against this path's folder, so it must be absolute; a relative one
    // counts from the working directory.
    const QString absolute = path.startsWith(u'/') ? path : QDir::current().absoluteFilePath(path);
    ParseState state(fs);
    if (std::optional<QString> text = fs.readText(absolute))
        state.parse(*text, parentFolder(absolute), 0);
    else
        state.failedIncludes.append(path);
    return state.result();
}

// The temporary file system lives until the call returns, which covers ParseState's reference to
// it.
SSHConfigParseResult parseFile(const QString &path) {
    return parseFile(path, LocalSSHConfigFileSystem());
}

SSHConfigParseResult parseText(const QString &text, const SSHConfigFileSystem &fs) {
    ParseState state(fs);
    state.parse(text, fs.homePath(), 0);
    return state.result();
}

SSHConfigParseResult parseText(const QString &text) {
    return parseText(text, LocalSSHConfigFileSystem());
}

QString userConfigPath(const SSHConfigFileSystem &fs) {
    return joinPath(fs.homePath(), u".ssh/config"_s);
}

} // namespace SSHConfigImport
} // namespace vendrel
