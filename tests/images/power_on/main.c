/* The test image's monitor: a banner, then a prompt on UART0 and one line of answer to each
   command typed. */
#include <stdint.h>

#include "console.h"
#include "eeprom.h"
#include "flash.h"
#include "regs.h"
#include "rtc.h"

/* A small serial command monitor. After the console and EEPROM are set up, main loops for good: it
   prompts, reads a line, looks its first word up in the commands table and calls that entry with
   the rest of the line. Each handler that takes arguments parses and checks them all before
   touching hardware, and answers a bad one with a usage error. The parsers share one cursor, which
   parse_number moves past each number it accepts, so arguments must be parsed in the order they
   are typed. exception_report stands apart from the loop and sets up the console itself. */
#define LINE_SIZE 80

static void put_word(uint16_t word) {
    console_put_hex(word, 4);
}

static void put_address(uint32_t address) {
    console_put_hex(address, 8);
}

/* Each nibble is one decimal digit, so 0x59 prints as 59 with no conversion to binary. */
static void put_bcd(uint8_t value) {
    console_putc((char)('0' + (value >> 4)));
    console_putc((char)('0' + (value & 0xF)));
}

static const char *skip_spaces(const char *text) {
    while (*text == ' ')
        ++text;
    return text;
}

/* A number, hex with 0x or decimal, then a space or the end; 0 when there is none. */
static int parse_number(const char **text, uint32_t *value) {
    const char *at = skip_spaces(*text);
    uint32_t result = 0;
    unsigned digits = 0;
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
        for (at += 2;; ++at, ++digits) {
            const char c = *at;
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = (unsigned)(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = (unsigned)(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = (unsigned)(c - 'A' + 10);
            else
                break;
            /* Eight hex digits fill 32 bits, so a ninth is refused, even when the leading ones are
               zeros. */
            if (digits == 8)
                return 0;
            result = result << 4 | digit;
        }
    } else {
        for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
            const uint32_t next = result * 10 + (uint32_t)(*at - '0');
            /* A product that wrapped no longer divides back to the old result. For 4294967296,
               result is 429496729 before the last digit, next wraps to 0, and 0 / 10 differs, so
               the number is refused. */
            if (next / 10 != result)
                return 0;
            result = next;
        }
    }
    /* No digits covers an empty argument and a bare 0x; the second test refuses a number with
       something stuck to it, such as 12ab. */
    if (digits == 0 || (*at != ' ' && *at != '\0'))
        return 0;
    *text = at;
    *value = result;
    return 1;
}

/* Handlers call this after their last argument so that extra words are refused, not ignored;
   trailing spaces are allowed. */
static int at_end(const char *text) {
    return *skip_spaces(text) == '\0';
}

static void error(const char *what) {
    console_puts("error: ");
    console_puts(what);
    console_puts("\r\n");
}

/* A flash offset for a 16-bit access: even and inside the part. */
static int parse_flash_offset(const char **args, uint32_t *offset) {
    /* The range and parity tests run only after a successful parse, since offset may be unset
       before that. 0x1001 fails on its low bit. */
    return parse_number(args, offset) && *offset < FLASH_SIZE && (*offset & 1) == 0;
}

static void command_id(const char *args) {
    struct flash_id id;
    flash_read_id(&id);
    console_puts("id maker ");
    put_word(id.maker);
    console_puts(" device ");
    put_word(id.device);
    console_puts("\r\n");
}

static void command_cfi(const char *args) {
    struct flash_cfi cfi;
    flash_read_cfi(&cfi);
    console_puts("cfi ");
    console_puts(cfi.qry);
    console_puts(" size 2^");
    console_put_decimal(cfi.size_log2);
    console_puts(" regions ");
    console_put_decimal(cfi.regions);
    /* Each region prints as count x bytes, so eight blocks of 8192 bytes show as 8x8192. */
    for (unsigned i = 0; i < cfi.regions; ++i) {
        console_putc(' ');
        console_put_decimal(cfi.region[i].count);
        console_putc('x');
        console_put_decimal(cfi.region[i].bytes);
    }
    console_puts("\r\n");
}

static void command_erase(const char *args) {
    uint32_t offset;
    if (!parse_flash_offset(&args, &offset) || !at_end(args)) {
        error("usage: erase ADDR (an even flash offset)");
        return;
    }
    const int result = flash_erase_sector(offset);
    console_puts("erase ");
    put_address(offset);
    console_puts(result == 0 ? " done\r\n" : " timeout\r\n");
}

static void command_prog(const char *args) {
    uint32_t offset, word;
    /* The order matters: the first parse leaves args at the word, and word is compared only once
       it has been parsed. The limit keeps the later cast to 16 bits from dropping anything. */
    if (!parse_flash_offset(&args, &offset) || !parse_number(&args, &word) || word > 0xFFFF ||
        !at_end(args)) {
        error("usage: prog ADDR WORD (an even flash offset, a 16-bit word)");
        return;
    }
    const int result = flash_program(offset, (uint16_t)word);
    console_puts("prog ");
    put_address(offset);
    console_putc(' ');
    put_word((uint16_t)word);
    if (result < 0) {
        console_puts(" timeout\r\n");
        return;
    }
    console_puts(" read ");
    /* The word is read back from the flash and shown beside the one requested, without comparing
       them. Programming NOR flash can only turn 1 bits into 0, so the two may differ where the
       sector was not erased first. */
    put_word(flash_read(offset));
    console_puts("\r\n");
}

static void command_read(const char *args) {
    uint32_t offset;
    if (!parse_flash_offset(&args, &offset) || !at_end(args)) {
        error("usage: read ADDR (an even flash offset)");
        return;
    }
    console_puts("read ");
    put_address(offset);
    console_putc(' ');
    put_word(flash_read(offset));
    console_puts("\r\n");
}

/* Any word of the address space: memory, a register, an empty bank. */
static void command_md(const char *args) {
    uint32_t address;
    if (!parse_number(&args, &address) || (address & 3) != 0 || !at_end(args)) {
        error("usage: md ADDR (a word-aligned address)");
        return;
    }
    console_puts("md ");
    put_address(address);
    console_putc(' ');
    /* REG32 is volatile, so this makes one real 32-bit bus read; md 0x01D30000, for instance,
       shows WTCON. */
    put_address(REG32(address));
    console_puts("\r\n");
}

static int parse_eeprom_offset(const char **args, uint32_t *offset) {
    return parse_number(args, offset) && *offset < EEPROM_SIZE;
}

static void command_eeprom_write(const char *args) {
    uint32_t offset, byte;
    if (!parse_eeprom_offset(&args, &offset) || !parse_number(&args, &byte) || byte > 0xFF ||
        !at_end(args)) {
        error("usage: eeprom-write OFFSET BYTE");
        return;
    }
    const int result = eeprom_write(offset, (uint8_t)byte);
    console_puts("eeprom ");
    console_put_hex(offset, 3);
    console_puts(" <- ");
    console_put_hex(byte, 2);
    console_puts(result == 0 ? " done\r\n" : " no ack\r\n");
}

static void command_eeprom_read(const char *args) {
    uint32_t offset;
    uint8_t byte;
    if (!parse_eeprom_offset(&args, &offset) || !at_end(args)) {
        error("usage: eeprom-read OFFSET");
        return;
    }
    console_puts("eeprom ");
    console_put_hex(offset, 3);
    /* The offset is already printed, so a failure only finishes the line; byte is used only after
       a successful read. */
    if (eeprom_read(offset, &byte) < 0) {
        console_puts(" no ack\r\n");
        return;
    }
    console_puts(" = ");
    console_put_hex(byte, 2);
    console_puts("\r\n");
}

static void command_rtc(const char *args) {
    struct rtc_time time;
    rtc_read(&time);
    /* The clock holds just two year digits, so the century is fixed text: a year of 0x24 prints as
       2024. */
    console_puts("rtc 20");
    put_bcd(time.year);
    console_putc('-');
    put_bcd(time.month);
    console_putc('-');
    put_bcd(time.day);
    console_putc(' ');
    put_bcd(time.hour);
    console_putc(':');
    put_bcd(time.minute);
    console_putc(':');
    put_bcd(time.second);
    console_puts(" weekday ");
    console_putc((char)('0' + (time.weekday & 0x7)));
    console_puts("\r\n");
}

/* The watchdog, with its reset on, expires 256 ticks of 16 MCLK cycles (64 us) from now. */
static void command_reset(const char *args) {
    console_puts("reset by the watchdog\r\n");
    /* The reset would cut off characters still waiting to be sent, so they go out first. */
    console_flush();
    /* The timer is stopped while its registers are loaded. WTCNT is set by hand because the chip
       does not copy WTDAT into it when the watchdog is first enabled. */
    WTCON = 0;
    WTDAT = 0x100;
    WTCNT = 0x100;
    WTCON = 0x0000 /* prescaler 0 */ | 0x20 /* enable */ | 0x00 /* clock / 16 */ | 0x01;
    for (;;) {
    }
}

/* Declared early because the table points to command_help, which itself walks the table. */
static void command_help(const char *args);

struct command {
    const char *name;
    void (*run)(const char *args);
};

static const struct command commands[] = {
    {"id", command_id},
    {"cfi", command_cfi},
    {"erase", command_erase},
    {"prog", command_prog},
    {"read", command_read},
    {"md", command_md},
    {"eeprom-write", command_eeprom_write},
    {"eeprom-read", command_eeprom_read},
    {"rtc", command_rtc},
    {"reset", command_reset},
    {"help", command_help},
};
#define COMMAND_COUNT (sizeof commands / sizeof commands[0])

static void command_help(const char *args) {
    console_puts("commands:");
    for (unsigned i = 0; i < COMMAND_COUNT; ++i) {
        console_putc(' ');
        console_puts(commands[i].name);
    }
    console_puts("\r\n");
}

/* The command named by the line's first word, and where its arguments start. */
static const struct command *find_command(const char *line, const char **args) {
    for (unsigned i = 0; i < COMMAND_COUNT; ++i) {
        const char *name = commands[i].name, *at = line;
        while (*name && *name == *at) {
            ++name;
            ++at;
        }
        /* The whole name must match and the typed word must end there too, so neither rea nor
           reads finds read. args is left on the space or the end, and parse_number skips the
           spaces. */
        if (*name == '\0' && (*at == ' ' || *at == '\0')) {
            *args = at;
            return &commands[i];
        }
    }
    return 0;
}

void exception_report(unsigned number, uint32_t address) {
    static const char *const names[] = {
        "reset", "undefined instruction", "SWI", "prefetch abort", "data abort", "reserved", "IRQ",
        "FIQ"};
    console_init(); /* it may come before main set the console up */
    console_puts("exception: ");
    /* The mask keeps the index within the eight names whatever number is passed. */
    console_puts(names[number & 7]);
    console_puts(" at ");
    put_address(address);
    console_puts(", halted\r\n");
    console_flush();
}

int main(void) {
    static char line[LINE_SIZE];
    console_init();
    eeprom_init();
    console_puts("S3CEV40 power-on test image: running from SDRAM, cache on\r\n");
    for (;;) {
        console_puts("> ");
        console_read_line(line, sizeof line);
        const char *start = skip_spaces(line);
        /* An empty or blank line just brings a new prompt, with no error. */
        if (*start == '\0')
            continue;
        /* Set by find_command only when it finds a match, so it is read only in that branch. */
        const char *args;
        const struct command *command = find_command(start, &args);
        if (command)
            command->run(args);
        else
            error("unknown command (help lists them)");
    }
}
