/* The benchmark's floor: the least work that writes the same morvalen.go as
 * morvalen does for ASCII element type names. It knows two arguments,
 * -package=P and -types=LIST, and stops at the first other one, as morvalen
 * stops at its first argument that is not an option; nothing else of Go's flag
 * syntax. It sizes the file from the arguments, fills one buffer of exactly
 * that size and writes it with one call. A name with a byte above 0x7F is
 * refused (status 2), since only the ASCII half of the word rule is here;
 * status 1 means morvalen.go could not be written.
 * Usage: floor [-package=P] [-types=LIST] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The fixed text of the file around its slots: P the package name, W the
 * wrapper name (the type name through the word rule, then SmartChannel) and T
 * the type name. */
#define HEADER "\n// Code generated DO NOT EDIT\n\npackage " /* P */
#define AFTER_PACKAGE "\n\n"
#define BLOCK_1 "\n\ntype "                                                   /* W */
#define BLOCK_2 " struct {\n\tsmartChannel\n}\nfunc (sc "                     /* W */
#define BLOCK_3 ") Send(msg "                                                 /* T */
#define BLOCK_4 ") error {\n\treturn sc.smartChannel.Send(msg)\n}\nfunc (sc " /* W */
#define BLOCK_5 ") Receive() ("                                               /* T */
#define BLOCK_6 \
  ", bool) {\n\tif msg, ok := sc.smartChannel.Receive(); ok {\n\t\tresult, ok := msg.(" /* T */
#define BLOCK_7 ")\n\t\treturn result, ok\n\t} else {\n\t\tvar result "                 /* T */
#define BLOCK_8 "\n\t\treturn result, ok\n\t}\n}\n"
#define TRAILER "\n\n"
#define SUFFIX "SmartChannel"

#define LENGTH(literal) (sizeof(literal) - 1)

/* A block's bytes besides its name slots: W appears three times (each with
 * SUFFIX), T four times. */
#define BLOCK_FIXED                                                                          \
  (LENGTH(BLOCK_1) + LENGTH(BLOCK_2) + LENGTH(BLOCK_3) + LENGTH(BLOCK_4) + LENGTH(BLOCK_5) + \
   LENGTH(BLOCK_6) + LENGTH(BLOCK_7) + LENGTH(BLOCK_8) + 3 * LENGTH(SUFFIX))
#define NAME_SLOTS 7

static char *put(char *at, const char *bytes, size_t length) {
  memcpy(at, bytes, length);
  return at + length;
}
#define PUT_LITERAL(at, literal) put(at, literal, LENGTH(literal))

static int is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/* The word rule for ASCII: a lower-case letter after a separator (or at the
 * start) becomes upper case; nothing else changes. */
static char *put_title(char *at, const char *name, size_t length) {
  int after_separator = 1;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = (unsigned char)name[i];
    *at++ = (char)(after_separator && c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    after_separator = !is_word_byte(c);
  }
  return at;
}

int main(int argc, char **argv) {
  const char *package = "main";
  const char *types = "";
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "-package=", LENGTH("-package=")) == 0) {
      package = argv[i] + LENGTH("-package=");
    } else if (strncmp(argv[i], "-types=", LENGTH("-types=")) == 0) {
      types = argv[i] + LENGTH("-types=");
    } else {
      break;
    }
  }

  /* The size follows from the lengths alone: every name fills seven slots,
   * and the names are the list less its commas. */
  size_t names = 1;
  size_t list_length = 0;
  for (const char *c = types; *c != '\0'; c++, list_length++) {
    if ((unsigned char)*c > 0x7F) {
      fprintf(stderr, "floor: the type names must be ASCII\n");
      return 2;
    }
    if (*c == ',') names++;
  }
  size_t package_length = strlen(package);
  size_t size = LENGTH(HEADER) + package_length + LENGTH(AFTER_PACKAGE) + names * BLOCK_FIXED +
                NAME_SLOTS * (list_length - (names - 1)) + LENGTH(TRAILER);
  char *text = malloc(size);
  if (text == NULL) {
    fprintf(stderr, "floor: out of memory\n");
    return 1;
  }

  char *at = PUT_LITERAL(text, HEADER);
  at = put(at, package, package_length);
  at = PUT_LITERAL(at, AFTER_PACKAGE);
  for (const char *type = types;;) {
    const char *comma = strchr(type, ',');
    size_t type_length = comma != NULL ? (size_t)(comma - type) : strlen(type);
    at = PUT_LITERAL(at, BLOCK_1);
    /* The wrapper name is made once; its other two uses copy it. */
    const char *wrapper = at;
    at = put_title(at, type, type_length);
    at = PUT_LITERAL(at, SUFFIX);
    size_t wrapper_length = (size_t)(at - wrapper);
    at = PUT_LITERAL(at, BLOCK_2);
    at = put(at, wrapper, wrapper_length);
    at = PUT_LITERAL(at, BLOCK_3);
    at = put(at, type, type_length);
    at = PUT_LITERAL(at, BLOCK_4);
    at = put(at, wrapper, wrapper_length);
    at = PUT_LITERAL(at, BLOCK_5);
    at = put(at, type, type_length);
    at = PUT_LITERAL(at, BLOCK_6);
    at = put(at, type, type_length);
    at = PUT_LITERAL(at, BLOCK_7);
    at = put(at, type, type_length);
    at = PUT_LITERAL(at, BLOCK_8);
    if (comma == NULL) break;
    type = comma + 1;
  }
  at = PUT_LITERAL(at, TRAILER);
  /* A miscount shows here, or as an overrun under -fsanitize=address. */
  if ((size_t)(at - text) != size) {
    fprintf(stderr, "floor: sized %zu bytes, wrote %zu\n", size, (size_t)(at - text));
    return 1;
  }

  int fd = open("morvalen.go", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    perror("floor: open morvalen.go");
    return 1;
  }
  /* One call, unless the kernel takes only part of it. */
  for (size_t done = 0; done < size;) {
    ssize_t written = write(fd, text + done, size - done);
    if (written < 0) {
      perror("floor: write morvalen.go");
      return 1;
    }
    done += (size_t)written;
  }
  if (close(fd) != 0) {
    perror("floor: close morvalen.go");
    return 1;
  }
  free(text);
  return 0;
}
