// A USB serial chip behind FunctionFS, for the guest of the real-driver check: it answers the
// vendor and class requests of a CH341, a CP210x or a PL2303 as the chip does, far enough for
// the kernel's own driver to bind and to set the line, and records what the driver set. In
// OUTDIR, "frames" gets a line each time the driver sets the line: the frame as the chip decodes
// it (rate,parity,data bits,stop bits) and the registers it was sent in; "bulk.out" gets every
// byte that reaches the bulk OUT endpoint; "requests" every control request, for a reader who
// wants to know why a driver gave up. The chip sends nothing back: no received bytes, no modem
// status. It prints "ready" once its endpoints exist, when the gadget may be bound to a UDC.
//
// usage: chipgadget ch341|cp210x|pl2303 FFSDIR OUTDIR
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum chip { CH341, CP210X, PL2303 };
static enum chip chip;
static int framesFile, bulkFile, requestsFile;

struct endpoints {
    struct usb_interface_descriptor interface;
    struct usb_endpoint_descriptor_no_audio bulkIn, bulkOut, status;
} __attribute__((packed));

static struct endpoints endpointsAt(uint16_t bulkSize, uint8_t statusInterval)
{
    struct endpoints e = {
        .interface = {.bLength = sizeof e.interface,
                      .bDescriptorType = USB_DT_INTERFACE,
                      .bNumEndpoints = 3,
                      .bInterfaceClass = USB_CLASS_VENDOR_SPEC,
                      .iInterface = 1},
        .bulkIn = {.bLength = sizeof e.bulkIn,
                   .bDescriptorType = USB_DT_ENDPOINT,
                   .bEndpointAddress = 1 | USB_DIR_IN,
                   .bmAttributes = USB_ENDPOINT_XFER_BULK,
                   .wMaxPacketSize = htole16(bulkSize)},
        .bulkOut = {.bLength = sizeof e.bulkOut,
                    .bDescriptorType = USB_DT_ENDPOINT,
                    .bEndpointAddress = 2 | USB_DIR_OUT,
                    .bmAttributes = USB_ENDPOINT_XFER_BULK,
                    .wMaxPacketSize = htole16(bulkSize)},
        // The PL2303's status reports are 10 bytes; the other drivers take what comes.
        .status = {.bLength = sizeof e.status,
                   .bDescriptorType = USB_DT_ENDPOINT,
                   .bEndpointAddress = 3 | USB_DIR_IN,
                   .bmAttributes = USB_ENDPOINT_XFER_INT,
                   .wMaxPacketSize = htole16(10),
                   .bInterval = statusInterval},
    };
    return e;
}

static void writeDescriptors(int ep0)
{
    struct {
        struct usb_functionfs_descs_head_v2 head;
        __le32 fullSpeedCount, highSpeedCount;
        struct endpoints fullSpeed, highSpeed;
    } __attribute__((packed)) descriptors = {
        .head = {.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2),
                 .length = htole32(sizeof descriptors),
                 // Device-recipient vendor requests come here too: CH341 and PL2303 use them.
                 .flags =
                     htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP)},
        .fullSpeedCount = htole32(4),
        .highSpeedCount = htole32(4),
        .fullSpeed = endpointsAt(64, 1),
        .highSpeed = endpointsAt(512, 4),
    };
    struct {
        struct usb_functionfs_strings_head head;
        __le16 language;
        char interfaceName[sizeof "Serial"];
    } __attribute__((packed)) strings = {
        .head = {.magic = htole32(FUNCTIONFS_STRINGS_MAGIC),
                 .length = htole32(sizeof strings),
                 .str_count = htole32(1),
                 .lang_count = htole32(1)},
        .language = htole16(0x0409),
        .interfaceName = "Serial",
    };
    if (write(ep0, &descriptors, sizeof descriptors) != sizeof descriptors ||
        write(ep0, &strings, sizeof strings) != sizeof strings) {
        perror("chipgadget: descriptors");
        exit(1);
    }
}

static void append(int file, const char *format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    int size = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (size > 0 && write(file, text, (size_t)size) != size)
        perror("chipgadget: record");
}

// The frame in the settings text's own form, then how the chip got it. Stop bits in halves.
static void recordFrame(uint32_t rate, char parity, int dataBits, int stopHalves, const char *registers)
{
    const char *stop = stopHalves == 3 ? "1.5" : stopHalves == 4 ? "2" : "1";
    append(framesFile, "%u,%c,%d,%s %s\n", rate, parity, dataBits, stop, registers);
}

// CH341: two 8-bit registers written or read per request. The line's rate is 48 MHz divided
// by a prescaler (register 0x12: bits 0-1 ps, bit 2 fact) and a divisor (register 0x13 holds
// 256 minus it); register 0x18 is the line control.
static uint8_t ch341Registers[256] = {[0x06] = 0xff, [0x07] = 0xee, [0x05] = 0x01, [0x18] = 0xc3};

static void ch341RecordFrame(void)
{
    const uint8_t prescaler = ch341Registers[0x12], lcr = ch341Registers[0x18];
    const unsigned ps = prescaler & 3, fact = (prescaler >> 2) & 1, divisor = 0x100 - ch341Registers[0x13];
    const uint32_t clock = (1u << (12 - 3 * ps - fact)) * divisor;
    const uint32_t rate = (48000000u + clock / 2) / clock;
    char parity = 'n';
    if (lcr & 0x08) {
        if (lcr & 0x20)
            parity = (lcr & 0x10) ? 's' : 'm';
        else
            parity = (lcr & 0x10) ? 'e' : 'o';
    }
    char registers[64];
    snprintf(registers, sizeof registers, "divisor=0x%02x%02x lcr=0x%02x", ch341Registers[0x13], prescaler,
             lcr);
    recordFrame(rate, parity, 5 + (lcr & 3), (lcr & 0x04) ? 4 : 2, registers);
}

static int ch341In(const struct usb_ctrlrequest *setup, uint8_t *reply)
{
    const uint16_t value = le16toh(setup->wValue);
    switch (setup->bRequest) {
    case 0x5f: // chip version
        reply[0] = 0x31;
        return 2;
    case 0x95: // read a register pair
        reply[0] = ch341Registers[value & 0xff];
        reply[1] = ch341Registers[value >> 8];
        return 2;
    }
    return -1;
}

static int ch341Out(const struct usb_ctrlrequest *setup)
{
    const uint16_t value = le16toh(setup->wValue), index = le16toh(setup->wIndex);
    switch (setup->bRequest) {
    case 0x9a: // write a register pair
        ch341Registers[value & 0xff] = index & 0xff;
        ch341Registers[value >> 8] = index >> 8;
        if ((value & 0xff) == 0x18 || (value >> 8) == 0x18)
            ch341RecordFrame();
        return 0;
    case 0xa1: // serial init
    case 0xa4: // modem control
        return 0;
    }
    return -1;
}

// CP210x (a CP2102): interface requests carry the rate as a 32-bit number and the frame as a
// 16-bit line control (data bits << 8 | parity << 4 | stop bits); a vendor read gives the part.
static uint32_t cp210xRate = 9600;
static uint16_t cp210xLineControl = 0x0800;
static uint8_t cp210xFlow[16];

static int cp210xIn(const struct usb_ctrlrequest *setup, uint8_t *reply, uint16_t length)
{
    if (setup->bRequestType == (USB_DIR_IN | USB_TYPE_VENDOR | USB_RECIP_DEVICE)) {
        if (setup->bRequest != 0xff || le16toh(setup->wValue) != 0x370b)
            return -1;
        reply[0] = 0x02; // part number: CP2102
        return length < 2 ? length : 2;
    }
    switch (setup->bRequest) {
    case 0x04: // GET_LINE_CTL
        memcpy(reply, &(uint16_t){htole16(cp210xLineControl)}, 2);
        return 2;
    case 0x08: // GET_MDMSTS
        return 1;
    case 0x10: // GET_COMM_STATUS: nothing queued, no errors
        return length;
    case 0x14: // GET_FLOW
        memcpy(reply, cp210xFlow, sizeof cp210xFlow);
        return sizeof cp210xFlow;
    case 0x1d: // GET_BAUDRATE
        memcpy(reply, &(uint32_t){htole32(cp210xRate)}, 4);
        return 4;
    }
    return -1;
}

static int cp210xOut(const struct usb_ctrlrequest *setup, const uint8_t *data, uint16_t length)
{
    static const char parities[] = "noems";
    switch (setup->bRequest) {
    case 0x1e: // SET_BAUDRATE
        if (length != 4)
            return -1;
        cp210xRate = le32toh(*(const uint32_t *)data);
        return 0;
    case 0x03: { // SET_LINE_CTL
        cp210xLineControl = le16toh(setup->wValue);
        const unsigned parity = (cp210xLineControl >> 4) & 0xf, stop = cp210xLineControl & 0xf;
        char registers[64];
        snprintf(registers, sizeof registers, "baudrate=%u linectl=0x%04x", cp210xRate, cp210xLineControl);
        recordFrame(cp210xRate, parity < 5 ? parities[parity] : '?', (cp210xLineControl >> 8) & 0xf,
                    2 + (int)stop, registers);
        return 0;
    }
    case 0x13: // SET_FLOW
        if (length != sizeof cp210xFlow)
            return -1;
        memcpy(cp210xFlow, data, sizeof cp210xFlow);
        return 0;
    case 0x00: // IFC_ENABLE
    case 0x05: // SET_BREAK
    case 0x07: // SET_MHS
    case 0x12: // PURGE
    case 0x15: // EMBED_EVENTS
    case 0x19: // SET_CHARS
        return 0;
    }
    return -1;
}

// PL2303 (a TA, bcdDevice 0x0300 on USB 2.0): the CDC-like line request of 7 bytes (rate, stop
// bits 0/1/2 for 1/1.5/2, parity, data bits); a rate with bit 31 set is a divisor:
// 12 MHz * 32 / mantissa (bits 0-10) / 2^exponent (bits 13-15 and 16).
static uint8_t pl2303Line[7] = {0x80, 0x25, 0, 0, 0, 0, 8};

static uint32_t pl2303Rate(const uint8_t *line)
{
    if (!(line[3] & 0x80))
        return line[0] | line[1] << 8 | line[2] << 16 | (uint32_t)line[3] << 24;
    const unsigned mantissa = line[0] | (line[1] & 0x07) << 8;
    const unsigned exponent = ((line[1] >> 4) & 0x0e) | (line[2] & 0x01);
    return mantissa ? (12000000u * 32 / mantissa) >> exponent : 0;
}

static int pl2303In(const struct usb_ctrlrequest *setup, uint8_t *reply)
{
    if (setup->bRequestType == (USB_DIR_IN | USB_TYPE_VENDOR | USB_RECIP_DEVICE) && setup->bRequest == 0x01)
        return 1; // a vendor register; reading 0x8080 succeeds on a TA
    if (setup->bRequestType == (USB_DIR_IN | USB_TYPE_CLASS | USB_RECIP_INTERFACE) &&
        setup->bRequest == 0x21) {
        memcpy(reply, pl2303Line, sizeof pl2303Line);
        return sizeof pl2303Line;
    }
    return -1;
}

static int pl2303Out(const struct usb_ctrlrequest *setup, const uint8_t *data, uint16_t length)
{
    static const char parities[] = "noems";
    if (setup->bRequestType == (USB_DIR_OUT | USB_TYPE_VENDOR | USB_RECIP_DEVICE) && setup->bRequest == 0x01)
        return 0;
    if (setup->bRequestType != (USB_DIR_OUT | USB_TYPE_CLASS | USB_RECIP_INTERFACE))
        return -1;
    switch (setup->bRequest) {
    case 0x20: { // SET_LINE_REQUEST
        if (length != sizeof pl2303Line)
            return -1;
        memcpy(pl2303Line, data, sizeof pl2303Line);
        char registers[64];
        snprintf(registers, sizeof registers, "line=%02x%02x%02x%02x%02x%02x%02x", data[0], data[1], data[2],
                 data[3], data[4], data[5], data[6]);
        recordFrame(pl2303Rate(data), data[5] < 5 ? parities[data[5]] : '?', data[6], 2 + data[4], registers);
        return 0;
    }
    case 0x22: // SET_CONTROL_REQUEST
    case 0x23: // BREAK_REQUEST
        return 0;
    }
    return -1;
}

// The reply's size, or -1 to stall.
static int answerIn(const struct usb_ctrlrequest *setup, uint8_t *reply, uint16_t length)
{
    switch (chip) {
    case CH341: return ch341In(setup, reply);
    case CP210X: return cp210xIn(setup, reply, length);
    case PL2303: return pl2303In(setup, reply);
    }
    return -1;
}

static int takeOut(const struct usb_ctrlrequest *setup, const uint8_t *data, uint16_t length)
{
    switch (chip) {
    case CH341: return ch341Out(setup);
    case CP210X: return cp210xOut(setup, data, length);
    case PL2303: return pl2303Out(setup, data, length);
    }
    return -1;
}

// FunctionFS stalls a control request when ep0 is used the wrong way round for it: read for an
// IN request, written for an OUT one. That call's failure is the stall.
static void stall(int ep0, const struct usb_ctrlrequest *setup)
{
    uint8_t none = 0;
    const ssize_t refused = (setup->bRequestType & USB_DIR_IN) ? read(ep0, &none, 0) : write(ep0, &none, 0);
    (void)refused;
}

static void handleSetup(int ep0, const struct usb_ctrlrequest *setup)
{
    const uint16_t length = le16toh(setup->wLength);
    uint8_t data[256] = {0};
    append(requestsFile, "%02x %02x %04x %04x %u\n", setup->bRequestType, setup->bRequest,
           le16toh(setup->wValue), le16toh(setup->wIndex), length);
    if (length > sizeof data) {
        stall(ep0, setup);
        return;
    }
    if (setup->bRequestType & USB_DIR_IN) {
        const int size = answerIn(setup, data, length);
        if (size < 0)
            stall(ep0, setup);
        else if (write(ep0, data, (size_t)size < length ? (size_t)size : length) < 0)
            append(requestsFile, "  reply not taken: %s\n", strerror(errno));
        return;
    }
    // The data stage comes in before the request can be judged: a bad one is only recorded.
    const ssize_t got = read(ep0, data, length);
    if (got < 0)
        append(requestsFile, "  data not read: %s\n", strerror(errno));
    else if (takeOut(setup, data, (uint16_t)got) < 0)
        append(requestsFile, "  not understood\n");
}

// The bulk OUT endpoint's reads wait while the gadget is unbound, and fail when it goes away.
static void *takeBulkOut(void *endpointPath)
{
    const int endpoint = open(endpointPath, O_RDONLY);
    if (endpoint < 0) {
        perror("chipgadget: bulk out");
        exit(1);
    }
    for (;;) {
        uint8_t bytes[512];
        const ssize_t got = read(endpoint, bytes, sizeof bytes);
        if (got > 0 && write(bulkFile, bytes, (size_t)got) != got)
            perror("chipgadget: bulk record");
    }
    return NULL;
}

static int openRecord(const char *folder, const char *name)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) {
        perror(path);
        exit(1);
    }
    return file;
}

int main(int argc, char **argv)
{
    static const char *const names[] = {[CH341] = "ch341", [CP210X] = "cp210x", [PL2303] = "pl2303"};
    if (argc != 4) {
        fprintf(stderr, "usage: %s ch341|cp210x|pl2303 FFSDIR OUTDIR\n", argv[0]);
        return 2;
    }
    chip = CH341;
    while (strcmp(argv[1], names[chip]) != 0) {
        if (chip == PL2303) {
            fprintf(stderr, "chipgadget: no chip %s\n", argv[1]);
            return 2;
        }
        chip++;
    }
    framesFile = openRecord(argv[3], "frames");
    bulkFile = openRecord(argv[3], "bulk.out");
    requestsFile = openRecord(argv[3], "requests");

    char path[4096];
    snprintf(path, sizeof path, "%s/ep0", argv[2]);
    const int ep0 = open(path, O_RDWR);
    if (ep0 < 0) {
        perror(path);
        return 1;
    }
    writeDescriptors(ep0);
    static char bulkOutPath[4096];
    snprintf(bulkOutPath, sizeof bulkOutPath, "%s/ep2", argv[2]);
    pthread_t bulkReader;
    if (pthread_create(&bulkReader, NULL, takeBulkOut, bulkOutPath) != 0) {
        fprintf(stderr, "chipgadget: no thread\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    for (;;) {
        struct usb_functionfs_event event;
        const ssize_t got = read(ep0, &event, sizeof event);
        // A request the host gave up on before its answer, as brltty does, is cancelled.
        if (got < 0 && (errno == EINTR || errno == EIDRM))
            continue;
        if (got != sizeof event) {
            perror("chipgadget: ep0");
            return 1;
        }
        if (event.type == FUNCTIONFS_SETUP)
            handleSetup(ep0, &event.u.setup);
    }
}
