// The wire codecs byte by byte: the emulator's null-modem framing and telnet,
// each fed its input whole and split at every point.
#include <gtest/gtest.h>

#include "line_test_util.h"
#include "platform/line/dosbox_codec.h"
#include "platform/line/telnet_codec.h"

namespace platform::line {
namespace {

using testing::bytes_of;
using namespace telnet;

// Takes ints so that character literals, 0xFF and the telnet constants can stand in one list
// without casts. Each value is cut to one byte, so callers keep to 0 to 255.
WireBytes wire_of(std::initializer_list<int> values) {
    WireBytes out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// The first argument is taken by value, so it is a copy or a moved temporary that can grow in
// place, and nested calls build a long wire without touching the named pieces.
WireBytes concat(WireBytes a, const WireBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What one decoding gave: the data bytes in order, with breaks kept apart as indexes into them,
// and the bytes the codec wants sent back to the other side.
struct Decoded {
    WireBytes data;
    std::vector<std::size_t> breaks;  // positions in data of bytes with the break error
    WireBytes reply;
};

// Feeds wire to the codec in two pieces split at split_at.
Decoded decode_split(WireCodec& codec, const WireBytes& wire, std::size_t split_at) {
    // One queue and one reply buffer serve both calls, so the result must be the same wherever the
    // cut falls. A sequence begun in the first piece has to be finished from state held in the
    // codec. split_at may be 0 or the full size, which makes one piece empty, but not more, since
    // first() and subspan() require it to lie within the wire.
    std::deque<ReceivedByte> received;
    Decoded out;
    codec.decode(std::span(wire).first(split_at), received, out.reply);
    codec.decode(std::span(wire).subspan(split_at), received, out.reply);
    for (const ReceivedByte& r : received) {
        // The index is taken before the byte is appended, so it points at the break's own byte:
        // after "12" a break is recorded as 2.
        if (r.errors.brk) out.breaks.push_back(out.data.size());
        out.data.push_back(r.value);
    }
    return out;
}

TEST(DosboxCodec, DoublesFFOutAndSendsTheLinesAtStartAndOnChange) {
    DosboxCodec codec;
    WireBytes wire;
    codec.start({.dtr = true, .rts = true}, wire);
    EXPECT_EQ(wire, wire_of({0xFF, 0x03}));
    wire.clear();
    // Each 0xFF is doubled on its own, so a run of three becomes six. 0x00 and 0xFE go out as they
    // are, because 0xFF alone introduces a frame.
    codec.encode(wire_of({'a', 0xFF, 0xFF, 0xFF, 0x00, 0xFE}), wire);
    EXPECT_EQ(wire, wire_of({'a', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFE}));

    struct LinesCase {
        ModemOutputs outputs;
        int bits;
    };
    // The second byte of a frame is a sum of bits: RTS 1, DTR 2, break 4. All three on give 0x07,
    // and a break with both lines down gives 0x04.
    constexpr LinesCase lines_cases[] = {
        {{.dtr = false, .rts = false}, 0x00},
        {{.dtr = false, .rts = true}, 0x01},
        {{.dtr = true, .rts = false}, 0x02},
        {{.dtr = true, .rts = true, .brk = true}, 0x07},
        {{.dtr = false, .rts = false, .brk = true}, 0x04},
    };
    // The same codec goes through the rows in order. After start() left 0x03, the states are 0x00,
    // 0x01, 0x02, 0x07 and 0x04, so every call is a real change and must write one frame. Keep
    // neighbouring rows different when adding one.
    for (const auto& c : lines_cases) {
        wire.clear();
        codec.outputs_changed(c.outputs, wire);
        EXPECT_EQ(wire, wire_of({0xFF, c.bits})) << c.bits;
    }
}

TEST(DosboxCodec, UndoublesFFRunsAndReadsLineFramesAnywhere) {
    struct DecodeCase {
        const char* name;
        WireBytes wire;
        WireBytes data;
        std::vector<std::size_t> breaks;
        ModemInputs after;
    };
    const ModemInputs all = ModemInputs::all_asserted();
    // Before any line frame has come the far side counts as having its lines down, so plain data
    // alone must not raise them.
    const ModemInputs untold{false, false, false, false};
    // The wire is read in pairs from each 0xFF: FF 01 FF FF FF 03 is a line frame, one data byte
    // 0xFF and another line frame. A break becomes a zero byte with the break error when its bit
    // goes on. Hence FF 07 FF 07 is one break, while FF 07 'a' FF 03 FF 07 is two, at 0 and 2,
    // because FF 03 ended the first. The break bit leaves the modem lines alone, so 0x07 still
    // shows them all.
    const std::vector<DecodeCase> cases = {
        {"plain data: the lines not yet told", bytes_of("abc"), bytes_of("abc"), {}, untold},
        {"a run of 0xFF",
         wire_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 0xFF, 0xFF}),
         wire_of({0xFF, 0xFF, 0xFF, 'x', 0xFF}),
         {},
         untold},
        {"lines dropped", wire_of({0xFF, 0x00}), {}, {}, {false, false, false, false}},
        {"RTS only: CTS", wire_of({0xFF, 0x01}), {}, {}, {true, false, false, false}},
        {"DTR only: DSR and DCD", wire_of({0xFF, 0x02}), {}, {}, {false, true, true, false}},
        {"lines inside data",
         concat(bytes_of("ab"),
                concat(wire_of({0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x03}), bytes_of("c"))),
         concat(bytes_of("ab"), concat(wire_of({0xFF}), bytes_of("c"))),
         {},
         all},
        {"a break in the middle of data",
         concat(bytes_of("12"),
                concat(wire_of({0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x03}), bytes_of("34"))),
         concat(bytes_of("12"), concat(wire_of({0x00}), bytes_of("34"))),
         {2},
         all},
        {"two breaks",
         wire_of({0xFF, 0x07, 'a', 0xFF, 0x03, 0xFF, 0x07}),
         wire_of({0, 'a', 0}),
         {0, 2},
         all},
    };
    for (const auto& c : cases) {
        // The bound is inclusive: the two ends feed the wire whole, and the points between also
        // cut a frame after its 0xFF. Each split needs a new codec, or the lines and break state
        // of the last run would carry over.
        for (std::size_t split = 0; split <= c.wire.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
            DosboxCodec codec;
            const Decoded got = decode_split(codec, c.wire, split);
            EXPECT_EQ(got.data, c.data);
            EXPECT_EQ(got.breaks, c.breaks);
            EXPECT_TRUE(got.reply.empty());
            EXPECT_EQ(codec.far_inputs(), c.after);
        }
    }
}

WireBytes command(uint8_t verb, uint8_t option) {
    return wire_of({IAC, verb, option});
}

TEST(TelnetCodec, AsksForBinaryAndSuppressGoAheadBothWays) {
    TelnetCodec codec;
    WireBytes wire;
    codec.start({}, wire);
    // The comparison is exact, so the order of the four requests is fixed along with their
    // content.
    EXPECT_EQ(wire, concat(concat(command(WILL, BINARY), command(DO, BINARY)),
                           concat(command(WILL, SGA), command(DO, SGA))));
}

TEST(TelnetCodec, NegotiatesOnlyWhatItSupportsAndAnswersOnlyChanges) {
    struct NegotiationCase {
        const char* name;
        WireBytes from_server;
        WireBytes reply;
        // Local is our sending direction, switched by the server's DO and DONT; remote is the
        // server's, switched by its WILL and WONT.
        bool local_binary, remote_binary, remote_sga;
    };
    // These are the answers to the four requests start() sends, so they draw no reply. Answering
    // an answer could keep both sides talking without end.
    const WireBytes agree = concat(concat(command(DO, BINARY), command(WILL, BINARY)),
                                   concat(command(DO, SGA), command(WILL, SGA)));
    // Whether a command is answered depends on the state before it. A first DONT BINARY merely
    // refuses our request and gets nothing, but after an agreement it is a change and gets WONT
    // BINARY. A DO BINARY after a refusal is a new request and gets WILL BINARY. For unsupported
    // options the refusal is remembered: three WILL 1 and two DO 24 draw one DONT 1 and one WONT
    // 24.
    const std::vector<NegotiationCase> cases = {
        {"the server agrees to our requests", agree, {}, true, true, true},
        {"the server refuses binary",
         concat(command(DONT, BINARY), command(WONT, BINARY)),
         {},
         false,
         false,
         false},
        {"unsupported options refused",
         concat(concat(command(DO, 24), command(WILL, 1)), command(DO, 31)),
         concat(concat(command(WONT, 24), command(DONT, 1)), command(WONT, 31)), false, false,
         false},
        {"a second agreement is not answered", concat(agree, agree), {}, true, true, true},
        {"binary switched off later",
         concat(agree, concat(command(DONT, BINARY), command(WONT, BINARY))),
         concat(command(WONT, BINARY), command(DONT, BINARY)), false, false, true},
        {"binary switched on again by the server",
         concat(concat(command(DONT, BINARY), command(WONT, BINARY)),
                concat(command(DO, BINARY), command(WILL, BINARY))),
         concat(command(WILL, BINARY), command(DO, BINARY)), true, true, false},
        {"a request repeated without end is refused once",
         concat(concat(command(WILL, 1), command(WILL, 1)),
                concat(command(DO, 24), concat(command(WILL, 1), command(DO, 24)))),
         concat(command(DONT, 1), command(WONT, 24)), false, false, false},
        {"refusals of what is off are ignored",
         concat(command(DONT, 24), command(WONT, 1)),
         {},
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        for (std::size_t split = 0; split <= c.from_server.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
            TelnetCodec codec;
            WireBytes start;
            // The opening requests go to a buffer of their own, so got.reply holds just what the
            // server's bytes caused.
            codec.start({}, start);
            const Decoded got = decode_split(codec, c.from_server, split);
            EXPECT_TRUE(got.data.empty());
            EXPECT_EQ(got.reply, c.reply);
            EXPECT_EQ(codec.local_enabled(BINARY), c.local_binary);
            EXPECT_EQ(codec.remote_enabled(BINARY), c.remote_binary);
            EXPECT_EQ(codec.remote_enabled(SGA), c.remote_sga);
        }
    }
}

// A codec that has agreed binary both ways (or, when refused, has not), as
// a client or on a connection handed over (where silence is agreement).
TelnetCodec negotiated(bool binary, TelnetStart start = TelnetStart::Client) {
    TelnetCodec codec(start);
    WireBytes ignored;
    codec.start({}, ignored);
    WireBytes answer = binary ? concat(command(DO, BINARY), command(WILL, BINARY))
                              : concat(command(DONT, BINARY), command(WONT, BINARY));
    // A handed connection takes silence as yes, so nothing is fed for binary. A refusal must still
    // be sent there, since without it the codec would stay in binary.
    if (binary && start == TelnetStart::Handed) answer.clear();
    std::deque<ReceivedByte> none;
    codec.decode(answer, none, ignored);
    return codec;
}

TEST(TelnetCodec, DoublesIacOutAndStuffsCrOnlyOutsideBinary) {
    const WireBytes data = wire_of({'a', IAC, IAC, '\r', 0, '\r', '\n', 'z'});
    struct EncodeCase {
        bool binary;
        WireBytes wire;
    };
    // IAC is doubled in both modes. Outside binary each CR gets a NUL after it, whatever follows:
    // CR NUL in the data becomes CR NUL NUL, and CR LF becomes CR NUL LF. In binary both pass
    // unchanged.
    const EncodeCase cases[] = {
        {true, wire_of({'a', IAC, IAC, IAC, IAC, '\r', 0, '\r', '\n', 'z'})},
        {false, wire_of({'a', IAC, IAC, IAC, IAC, '\r', 0, 0, '\r', 0, '\n', 'z'})},
    };
    for (TelnetStart start : {TelnetStart::Client, TelnetStart::Handed}) {
        for (const auto& c : cases) {
            TelnetCodec codec = negotiated(c.binary, start);
            WireBytes wire;
            codec.encode(data, wire);
            EXPECT_EQ(wire, c.wire)
                << (c.binary ? "binary" : "not binary") << ", start " << static_cast<int>(start);
        }
    }
}

TEST(TelnetCodec, SkipsCommandsAndSubnegotiationsInsideData) {
    struct DataCase {
        const char* name;
        bool binary;
        WireBytes wire;
        WireBytes data;
        WireBytes reply;
    };
    // Inside a subnegotiation IAC IAC is an escaped byte, so the 240 after it does not end the
    // block; the later IAC SE does, and everything between is dropped. Outside binary the NUL
    // after a CR is removed, while LF or a doubled IAC after a CR is kept as data. A split between
    // CR and NUL makes the codec remember the CR.
    const std::vector<DataCase> cases = {
        {"IAC IAC is one 0xFF",
         true,
         wire_of({1, IAC, IAC, IAC, IAC, 2}),
         wire_of({1, IAC, IAC, 2}),
         {}},
        {"commands inside a block",
         true,
         wire_of({'b', 'l', IAC, 241, 'o', IAC, 249, 'c', IAC, 246, 'k', IAC, 240}),
         bytes_of("block"),
         {}},
        {"a subnegotiation with IAC IAC and SE inside",
         true,
         wire_of({'a', IAC, SB, 24, 1, IAC, IAC, 240, 'x', IAC, SE, 'b'}),
         bytes_of("ab"),
         {}},
        {"a request inside data is answered", true, wire_of({'d', IAC, DO, 24, 'e'}),
         bytes_of("de"), command(WONT, 24)},
        {"CR NUL kept in binary",
         true,
         wire_of({'\r', 0, '\r', '\n'}),
         wire_of({'\r', 0, '\r', '\n'}),
         {}},
        {"CR NUL is CR outside binary",
         false,
         wire_of({'\r', 0, '\r', '\n', '\r', IAC, IAC}),
         wire_of({'\r', '\r', '\n', '\r', IAC}),
         {}},
    };
    for (TelnetStart start : {TelnetStart::Client, TelnetStart::Handed}) {
        for (const auto& c : cases) {
            for (std::size_t split = 0; split <= c.wire.size(); ++split) {
                SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split) +
                             ", start " + std::to_string(static_cast<int>(start)));
                TelnetCodec codec = negotiated(c.binary, start);
                const Decoded got = decode_split(codec, c.wire, split);
                EXPECT_EQ(got.data, c.data);
                EXPECT_EQ(got.reply, c.reply);
            }
        }
    }
}

TEST(TelnetCodec, OnAHandedConnectionAsksForBinaryAndPutsBackOnlyWhatItChanged) {
    TelnetCodec probe(TelnetStart::Handed);
    WireBytes asked;
    probe.start({}, asked);
    // Unlike a client, a handed connection does not ask for SGA.
    EXPECT_EQ(asked, concat(command(WILL, BINARY), command(DO, BINARY)));

    struct HandedCase {
        const char* name;
        WireBytes from_peer;
        WireBytes reply;
        bool local_binary, remote_binary;
        WireBytes last_words;  // finish()
    };
    // An explicit yes means the option was off until we asked, so finish() undoes it: DO BINARY is
    // taken back with WONT, WILL BINARY with DONT. Silence leaves binary on with nothing to undo.
    // In the case turned off by the caller, the local way is already back, so DONT BINARY alone
    // remains. SGA accepted at the peer's request is not taken back.
    const std::vector<HandedCase> cases = {
        {"silence: the board had agreed binary both ways", {}, {}, true, true, {}},
        {"a yes both ways: it was missing, and is taken back",
         concat(command(DO, BINARY), command(WILL, BINARY)),
         {},
         true,
         true,
         concat(command(WONT, BINARY), command(DONT, BINARY))},
        {"a yes one way only: only that is taken back",
         command(WILL, BINARY),
         {},
         true,
         true,
         command(DONT, BINARY)},
        {"refused both ways: CR NUL from now on, nothing to take back",
         concat(command(DONT, BINARY), command(WONT, BINARY)),
         {},
         false,
         false,
         {}},
        {"refused one way: that way has CR NUL", command(DONT, BINARY), {}, false, true, {}},
        {"turned on by us, then off by the caller: nothing left to take back",
         concat(concat(command(DO, BINARY), command(WILL, BINARY)), command(DONT, BINARY)),
         command(WONT, BINARY), false, true, command(DONT, BINARY)},
        {"data and the board's other options pass as they are",
         wire_of({'h', IAC, IAC, 'i', IAC, WILL, 24, IAC, DO, SGA, '\r', 0}),
         concat(command(DONT, 24), command(WILL, SGA)),
         true,
         true,
         {}},
    };
    for (const auto& c : cases) {
        for (std::size_t split = 0; split <= c.from_peer.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
            TelnetCodec codec(TelnetStart::Handed);
            WireBytes start;
            codec.start({}, start);
            const Decoded got = decode_split(codec, c.from_peer, split);
            EXPECT_EQ(got.reply, c.reply);
            EXPECT_EQ(codec.local_enabled(BINARY), c.local_binary);
            EXPECT_EQ(codec.remote_enabled(BINARY), c.remote_binary);
            WireBytes last;
            codec.finish(last);
            EXPECT_EQ(last, c.last_words);
            // A second finish() must write nothing, so the first has to clear the record of what
            // was changed.
            WireBytes again;
            codec.finish(again);
            EXPECT_TRUE(again.empty()) << "taken back once";
        }
    }
}

TEST(TelnetCodec, SendsABreakOnceWhenTheUartStartsOne) {
    TelnetCodec codec = negotiated(true);
    WireBytes wire;
    // Of the three calls just the first turns the break on. The second changes DTR while the break
    // is still held, and the third ends it; neither may add bytes, so the wire holds a single IAC
    // BRK.
    codec.outputs_changed({.dtr = true, .rts = true, .brk = true}, wire);
    codec.outputs_changed({.dtr = false, .rts = true, .brk = true}, wire);
    codec.outputs_changed({.dtr = false, .rts = true, .brk = false}, wire);
    EXPECT_EQ(wire, wire_of({IAC, BRK}));
}

}  // namespace
}  // namespace platform::line
