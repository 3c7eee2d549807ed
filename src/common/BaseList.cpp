/*
 * Implements the owning list over a vector of unique pointers, so erasing an entry frees its
 * object. Access by index goes through Check, which throws EListError instead of reading outside
 * the vector.
 */
#include "common/BaseList.h"

#include <string>

EListError::EListError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

int TBaseObjectListClass::Count() const {
    return static_cast<int>(FList.size());
}

int TBaseObjectListClass::Add(std::unique_ptr<TObject> item) {
    FList.push_back(std::move(item));
    return Count() - 1;
}

void TBaseObjectListClass::Insert(int index, std::unique_ptr<TObject> item) {
    // The limit is one higher than elsewhere: in a list of 3, index 3 is valid and appends.
    Check(index, Count() + 1);
    FList.insert(FList.begin() + index, std::move(item));
}

void TBaseObjectListClass::Delete(int index) {
    Check(index, Count());
    FList.erase(FList.begin() + index);
}

void TBaseObjectListClass::Clear() {
    FList.clear();
}

int TBaseObjectListClass::IndexOf(const TObject* item) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void TBaseObjectListClass::Exchange(int a, int b) {
    Check(a, Count());
    // Both indexes are checked before the swap, so a bad one leaves the list unchanged.
    Check(b, Count());
    std::swap(FList[static_cast<size_t>(a)], FList[static_cast<size_t>(b)]);
}

TObject* TBaseObjectListClass::At(int index) const {
    Check(index, Count());
    return FList[static_cast<size_t>(index)].get();
}

void TBaseObjectListClass::Check(int index, int limit) const {
    if (index < 0 || index >= limit)
        throw EListError(index);
}
