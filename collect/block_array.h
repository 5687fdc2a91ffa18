// A growable array kept in blocks of a fixed size: growing never moves or
// copies what it holds, so a list of millions costs no second copy while it
// grows, and an empty one holds no memory at all.
#ifndef FTPMAN_COLLECT_BLOCK_ARRAY_H
#define FTPMAN_COLLECT_BLOCK_ARRAY_H

#include <cstddef>
#include <memory>
#include <vector>

template <class T>
class BlockArray {
public:
    static constexpr std::size_t kBlock = 1024;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t index) { return blocks_[index / kBlock][index % kBlock]; }
    const T& operator[](std::size_t index) const { return blocks_[index / kBlock][index % kBlock]; }
    T& back() { return (*this)[size_ - 1]; }

    void push_back(T value) {
        if (size_ == blocks_.size() * kBlock) {
            auto block = std::make_unique<T[]>(kBlock);
            blocks_.push_back(std::move(block));  // when this throws, `block` still frees it
        }
        (*this)[size_] = std::move(value);
        ++size_;
    }
    // Drops the last element; its slot is reset, so it holds nothing.
    void pop_back() {
        --size_;
        (*this)[size_] = T();
    }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

#endif
