#pragma once

// What the program keeps for each panel of a sequence (one picture in its place): the note, the colour
// tag, the duration and the sequence file's fields this version does not know, gathered in one record
// with an identity of its own. The file the panel shows is one of the record's fields, so pointing a
// panel at another file moves one record, and an undo puts back exactly the records a change displaced.
//
// The window reads and writes one field at a time through PanelField, which looks like the path-keyed
// map it stands for (custom_notes, temp_colors, durations_ms): value, contains, insert, remove, take,
// operator[], keys, size, iteration, and a QHash copy when one is wanted.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

struct PanelRecord
{
    quint64 id = 0;
    QString path;                        // the image file the panel shows
    std::optional<QString> note;         // only non-empty notes
    std::optional<QString> color;        // only tagged panels
    std::optional<int> duration_ms;      // only durations other than the default
    std::optional<QJsonObject> extra;    // the sequence file's fields this version does not know

    // Keeps nothing: the store lets such a record go.
    bool is_blank() const { return !note && !color && !duration_ms && !extra; }
    bool operator==(const PanelRecord &other) const;
    bool operator!=(const PanelRecord &other) const { return !(*this == other); }
};

// The records of the window, by identity and by path (at most one record per path).
class PanelStore
{
public:
    const PanelRecord *find(const QString &path) const;
    std::optional<PanelRecord> record(const QString &path) const;
    // The record of `path` for a change, made with a new identity when there is none.
    PanelRecord &edit(const QString &path);
    // Lets the record of `path` go when it keeps nothing any more.
    void drop_if_blank(const QString &path);
    std::optional<PanelRecord> take(const QString &path);
    // Puts a record back exactly (identity, path and fields); returns the record its path held before.
    std::optional<PanelRecord> put(const PanelRecord &record);
    // Makes `path` hold `record`, or nothing.
    void restore(const QString &path, const std::optional<PanelRecord> &record);
    // Points the record of `from`, if any, at `to`. Returns the record `to` held, which is displaced
    // (so an undo can put it back); without a record at `from`, `to` ends up with none.
    std::optional<PanelRecord> relink(const QString &from, const QString &to);
    void clear();

    qsizetype size() const { return _records.size(); }
    const QHash<quint64, PanelRecord> &records() const { return _records; }
    // Counts changes, so a reader can tell whether what it derived is still current.
    quint64 generation() const { return _generation; }

private:
    void _erase(quint64 id);

    QHash<quint64, PanelRecord> _records;
    QHash<QString, quint64> _ids;   // path → identity
    quint64 _next_id = 1;
    quint64 _generation = 0;
};

// Where a panel stands: in the grid (a picture in its place in the sequence) or in the stash.
enum class PanelPlace { Grid, Stash };

// The identities of the panels, one for each picture in its place in the grid and one for each stash
// entry (a file in both is two panels with two identities). Handed out here the first time a panel is
// asked for, kept in the sequence and session files and taken back from them, so a timeline written in
// one session finds its panels in the next. Identities are drawn at random below 2^53, so two boards
// hardly ever hand out the same one; an identity once handed out stays with its panel for the window's
// life (an undone removal brings the panel back with it).
class PanelIds
{
public:
    // The identity of the panel at `path` in `place`, handed out when it has none (every panel has one
    // from the start; it is only drawn when first asked for).
    quint64 of(PanelPlace place, const QString &path) const;
    // The identities of the panels at `paths` in `place` (handed out where there are none), as a map
    // shared with the store until its next change; it may hold panels that are gone.
    QHash<QString, quint64> ids_for(PanelPlace place, const QStringList &paths) const;
    // 0 when the panel has none yet.
    quint64 find(PanelPlace place, const QString &path) const;
    // Gives the panels of a read file the identities it kept (a missing or repeated one: a new one); a
    // panel that held one of them before gets a new one when next asked.
    void adopt(const QList<QPair<QString, quint64>> &grid, const QList<QPair<QString, quint64>> &stash);
    // A panel moved between the grid and the stash keeps its identity.
    void move(PanelPlace from, PanelPlace to, const QString &path);
    // The panels of `from` (in the grid and in the stash) now show `to`, with their identities.
    void relink(const QString &from, const QString &to);
    qsizetype size() const { return _ids[0].size() + _ids[1].size(); }

private:
    quint64 _new_id() const;
    void _set(PanelPlace place, const QString &path, quint64 id) const;

    mutable QHash<QString, quint64> _ids[2];               // per place: path → identity
    mutable QHash<quint64, QPair<int, QString>> _holders;  // identity → place and path
};

// One field of every record, seen as a map from path to value: only records that have the field are in
// it. Reads and writes go to the store; a QHash copy (for a snapshot) is made once per change.
template <typename T>
class PanelField
{
public:
    using Member = std::optional<T> PanelRecord::*;

    class const_iterator
    {
    public:
        using Base = typename QHash<quint64, PanelRecord>::const_iterator;
        const_iterator(Base it, Base end, Member member) : _it(it), _end(end), _member(member) { _skip(); }
        const QString &key() const { return _it->path; }
        const T &value() const { return *((*_it).*_member); }
        const T &operator*() const { return value(); }
        const T *operator->() const { return &value(); }
        const_iterator &operator++()
        {
            ++_it;
            _skip();
            return *this;
        }
        bool operator==(const const_iterator &other) const { return _it == other._it; }
        bool operator!=(const const_iterator &other) const { return _it != other._it; }

    private:
        void _skip()
        {
            while (_it != _end && !((*_it).*_member))
                ++_it;
        }
        Base _it;
        Base _end;
        Member _member;
    };
    using iterator = const_iterator;

    PanelField(PanelStore &store, Member member) : _store(store), _member(member) {}
    // A view, not a value: a copy is made with to_hash() or by assigning to a QHash.
    PanelField(const PanelField &) = delete;
    PanelField &operator=(const PanelField &) = delete;

    // Every path gets the value `values` has for it; records keep their identities.
    PanelField &operator=(const QHash<QString, T> &values)
    {
        for (const QString &path : keys()) {
            if (!values.contains(path))
                remove(path);
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            insert(it.key(), it.value());
        return *this;
    }

    bool contains(const QString &path) const
    {
        const PanelRecord *record = _store.find(path);
        return record && bool(record->*_member);
    }
    T value(const QString &path, const T &fallback = T()) const
    {
        const PanelRecord *record = _store.find(path);
        return record && record->*_member ? *(record->*_member) : fallback;
    }
    void insert(const QString &path, const T &value) { _store.edit(path).*_member = value; }
    // Like QHash's: a default value appears when the path has none.
    T &operator[](const QString &path)
    {
        std::optional<T> &field = _store.edit(path).*_member;
        if (!field)
            field.emplace();
        return *field;
    }
    bool remove(const QString &path)
    {
        if (!contains(path))
            return false;
        _store.edit(path).*_member = std::nullopt;
        _store.drop_if_blank(path);
        return true;
    }
    T take(const QString &path)
    {
        const T old = value(path);
        remove(path);
        return old;
    }
    void clear()
    {
        for (const QString &path : keys())
            remove(path);
    }

    qsizetype size() const { return to_hash().size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    QList<QString> keys() const { return to_hash().keys(); }
    QList<T> values() const { return to_hash().values(); }

    const_iterator constFind(const QString &path) const
    {
        const PanelRecord *record = _store.find(path);
        if (!record || !(record->*_member))
            return cend();
        return const_iterator(_store.records().constFind(record->id), _store.records().cend(), _member);
    }
    const_iterator find(const QString &path) const { return constFind(path); }
    const_iterator cbegin() const { return const_iterator(_store.records().cbegin(), _store.records().cend(), _member); }
    const_iterator cend() const { return const_iterator(_store.records().cend(), _store.records().cend(), _member); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }

    // The field as a map; shared until the next change of the store.
    QHash<QString, T> to_hash() const
    {
        if (_hash_generation != _store.generation() || !_hash_valid) {
            QHash<QString, T> hash;
            hash.reserve(_store.size());
            for (auto it = cbegin(); it != cend(); ++it)
                hash.insert(it.key(), it.value());
            _hash = hash;
            _hash_generation = _store.generation();
            _hash_valid = true;
        }
        return _hash;
    }
    operator QHash<QString, T>() const { return to_hash(); }

    friend bool operator==(const PanelField &field, const QHash<QString, T> &hash) { return field.to_hash() == hash; }
    friend bool operator==(const QHash<QString, T> &hash, const PanelField &field) { return field.to_hash() == hash; }
    friend bool operator!=(const PanelField &field, const QHash<QString, T> &hash) { return !(field == hash); }
    friend bool operator!=(const QHash<QString, T> &hash, const PanelField &field) { return !(field == hash); }

private:
    PanelStore &_store;
    Member _member;
    mutable QHash<QString, T> _hash;
    mutable quint64 _hash_generation = 0;
    mutable bool _hash_valid = false;
};
