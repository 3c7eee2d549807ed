#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

// Common base of every element that an owning list holds.
class TObject {
public:
    virtual ~TObject() = default;
};

// An index outside the list: a program error.
class EListError : public std::out_of_range {
public:
    explicit EListError(int index);
};

// Base of every owning list: the list owns its elements and frees them when they are deleted,
// cleared, or when the list itself is freed. Subclasses add a typed Items(index).
class TBaseObjectListClass {
public:
    TBaseObjectListClass() = default;
    virtual ~TBaseObjectListClass() = default;
    TBaseObjectListClass(const TBaseObjectListClass&) = delete;
    TBaseObjectListClass& operator=(const TBaseObjectListClass&) = delete;

    virtual int Count() const;
    // Appends and takes ownership; returns the new element's index.
    virtual int Add(std::unique_ptr<TObject> item);
    // Inserts before index (0 to Count) and takes ownership.
    virtual void Insert(int index, std::unique_ptr<TObject> item);
    // Removes and frees the element at index.
    virtual void Delete(int index);
    // Removes and frees every element.
    virtual void Clear();
    // Position of that very object, or -1.
    int IndexOf(const TObject* item) const;
    // Swaps two elements (used by the lists' sorts).
    void Exchange(int a, int b);

protected:
    TObject* At(int index) const;

private:
    void Check(int index, int limit) const;

    std::vector<std::unique_ptr<TObject>> FList;
};
