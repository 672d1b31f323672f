// The compressor's inner loop for x86-64. Whether a string is in the
// dictionary changes from byte to byte with no pattern a branch predictor
// could learn, so a lookup reads both of its first words and settles hit or
// miss with conditional moves; only a lookup whose two words both hold other
// keys (about 5 in 100 on text) branches off to probe on. Written by hand
// because the compiler turns those choices back into branches and, short of
// registers, spills the loop's state to memory.
#if defined(__x86_64__)

#include <cstddef>

#include "compress/byte_probes.h"
#include "compress/lzw_layout.h"
#include "compress/string_run.h"

namespace tarnwick::compress {

void code_string_run(uint32_t* slots, StringRun& run) {
    if (run.next == run.end) return;
    const uint8_t* next = run.next;
    uint16_t* code_end = run.code_end;
    uint32_t next_code = run.next_code;
    // The string so far; within a step its key.
    uint64_t key = run.prefix;
    uint64_t byte, first, first_word, second_word, scratch, next_prefix, miss;
    asm("1:\n\t"
        "movzbl (%[next]), %k[byte]\n\t"
        "addq $1, %[next]\n\t"
        "movzwl (%[probes],%[byte],8), %k[first]\n\t"
        "movzwl %c[scattered](%[probes],%[byte],8), %k[next_prefix]\n\t"
        "movzwl %c[second_homes](%[probes],%[byte],2), %k[scratch]\n\t"
        "xorl %k[key], %k[first]\n\t"
        "xorl %k[key], %k[scratch]\n\t"
        "shrl $1, %k[scratch]\n\t"
        // The code of the string so far, kept only if this byte misses.
        "movw %w[key], (%[code_end])\n\t"
        "shll %[key_shift], %k[key]\n\t"
        "orl %c[key_bits](%[probes],%[byte],8), %k[key]\n\t"
        "movl (%[slots],%[first],4), %k[first_word]\n\t"
        "movl %c[second_bytes](%[slots],%[scratch],4), %k[second_word]\n\t"
        // Where a miss puts its string: the first word if it is empty.
        "addl %[first_words], %k[scratch]\n\t"
        "cmpl %[empty], %k[first_word]\n\t"
        "cmovneq %[scratch], %[first]\n\t"
        "setne %b[scratch]\n\t"
        // A key shifted into place and compared with a word leaves the
        // word's code when they match, and a number above the codes when not.
        "xorl %k[key], %k[first_word]\n\t"
        "cmpl %[mask], %k[first_word]\n\t"
        "cmovbel %k[first_word], %k[next_prefix]\n\t"
        "xorl %k[miss], %k[miss]\n\t"
        "cmpl %[empty], %k[second_word]\n\t"
        "setne %b[miss]\n\t"
        "andb %b[miss], %b[scratch]\n\t"
        "xorl %k[key], %k[second_word]\n\t"
        "cmpl %[mask], %k[second_word]\n\t"
        "cmovbel %k[second_word], %k[next_prefix]\n\t"
        // A miss leaves the byte's own code, which no string's code equals.
        "xorl %k[miss], %k[miss]\n\t"
        "cmpw %c[scattered](%[probes],%[byte],8), %w[next_prefix]\n\t"
        "sete %b[miss]\n\t"
        "testb %b[miss], %b[scratch]\n\t"
        "jnz 3f\n\t"
        // A miss writes its new string; a hit, whose first word was full,
        // writes its second word again as it was.
        "2:\n\t"
        "imull %[scatter], %k[next_code], %k[scratch]\n\t"
        "andl %[mask], %k[scratch]\n\t"
        "testl %k[miss], %k[miss]\n\t"
        "cmovel %k[second_word], %k[scratch]\n\t"
        "xorl %k[key], %k[scratch]\n\t"
        "movl %k[scratch], (%[slots],%[first],4)\n\t"
        "addl %k[miss], %k[next_code]\n\t"
        "leaq (%[code_end],%[miss],2), %[code_end]\n\t"
        "movl %k[next_prefix], %k[key]\n\t"
        "cmpq %[end], %[next]\n\t"
        "jne 1b\n\t"
        "jmp 4f\n\t"
        // Both words held other keys: on from the second, to the key or an
        // empty word.
        "3:\n\t"
        "movzwl %c[steps](%[probes],%[byte],2), %k[first_word]\n\t"
        "5:\n\t"
        "addq %[first_word], %[first]\n\t"
        "leaq -%c[slot_count](%[first]), %[scratch]\n\t"
        "cmpq %[slot_count], %[first]\n\t"
        "cmovaeq %[scratch], %[first]\n\t"
        "movl (%[slots],%[first],4), %k[second_word]\n\t"
        "cmpl %[empty], %k[second_word]\n\t"
        "je 2b\n\t"
        "xorl %k[key], %k[second_word]\n\t"
        "cmpl %[mask], %k[second_word]\n\t"
        "ja 5b\n\t"
        "movl %k[second_word], %k[next_prefix]\n\t"
        "xorl %k[miss], %k[miss]\n\t"
        "jmp 2b\n\t"
        "4:\n\t"
        : [next] "+r"(next), [code_end] "+r"(code_end), [next_code] "+r"(next_code),
          [key] "+r"(key), [byte] "=&r"(byte), [first] "=&r"(first), [first_word] "=&r"(first_word),
          [second_word] "=&r"(second_word), [scratch] "=&r"(scratch),
          [next_prefix] "=&r"(next_prefix), [miss] "=&r"(miss)
        : [end] "r"(run.end), [probes] "r"(&BYTE_TABLES), [slots] "r"(slots),
          [scattered] "i"(offsetof(ByteProbe, scattered)),
          [key_bits] "i"(offsetof(ByteProbe, key_bits)), [steps] "i"(offsetof(ByteTables, step)),
          [second_homes] "i"(offsetof(ByteTables, second_home)), [key_shift] "i"(CODER_KEY_SHIFT),
          [first_words] "i"(CODER_FIRST_WORDS),
          [second_bytes] "i"(CODER_FIRST_WORDS * sizeof(uint32_t)), [slot_count] "i"(CODER_SLOTS),
          [empty] "i"(CODER_EMPTY_SLOT), [mask] "i"(CODER_CODE_MASK), [scatter] "i"(CODER_SCATTER)
        : "cc", "memory");
    run.next = next;
    run.code_end = code_end;
    run.next_code = next_code;
    run.prefix = static_cast<uint32_t>(key);
}

}  // namespace tarnwick::compress

#endif
