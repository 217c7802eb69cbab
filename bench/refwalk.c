/*
 * refwalk: the reference walker, the least work a lock-file search can do on Linux.
 *
 *   refwalk [-t THREADS] ROOT
 *
 * Breadth-first, level by level: every directory of a level is opened relative to the
 * root's descriptor, read with raw getdents64 until the end and closed; subdirectories come
 * from d_type (fstatat only for DT_UNKNOWN), dot-directories are skipped, links are never
 * followed. A non-directory whose name matches one of the five lock-file names (ASCII,
 * case-insensitively) costs one fstatat. Matches are printed as ROOT/relative path, one per
 * line, directories in breadth-first order and entries in listing order.
 *
 * With -t N, N threads read the directories of a level from a shared counter; the output
 * order stays that of one thread.
 *
 * Mount points are not detected: telling them apart would cost an fstat per directory, and
 * the benchmark trees hold none.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

#define DT_UNKNOWN_ 0
#define DT_DIR_ 4

/* A growable byte buffer. */
struct buf {
    char *data;
    size_t len, cap;
};

static void *xrealloc(void *p, size_t n) {
    void *q = realloc(p, n);
    if (!q) {
        perror("refwalk");
        exit(1);
    }
    return q;
}

static void buf_reserve(struct buf *b, size_t extra) {
    if (b->len + extra <= b->cap) return;
    size_t cap = b->cap ? b->cap : 4096;
    while (cap < b->len + extra) cap *= 2;
    b->data = xrealloc(b->data, cap);
    b->cap = cap;
}

static void buf_append(struct buf *b, const void *p, size_t n) {
    if (n == 0) return;
    buf_reserve(b, n);
    memcpy(b->data + b->len, p, n);
    b->len += n;
}

/* Every directory met so far: its parent and its name in the shared name arena. The path of
 * a directory is rebuilt from the chain when it is opened; no per-directory path is kept. */
struct node {
    uint32_t parent;
    uint32_t name_off;
    uint16_t name_len;
};

static struct node *nodes;
static size_t node_count, node_cap;
static struct buf names;

static int root_fd;
static const char *root_text; /* ROOT as given, ending with '/' */

/* What reading one directory of the current level gave: ranges in its reader's buffers. */
struct dir_result {
    uint32_t worker;
    uint32_t child_begin, child_count; /* entries in worker->children */
    size_t match_begin, match_len;     /* bytes in worker->matches */
};

/* A subdirectory found by a worker: its name in worker->child_names. */
struct child {
    uint32_t name_off;
    uint16_t name_len;
};

struct worker {
    uint32_t id;
    struct child *children;
    size_t child_count, child_cap;
    struct buf child_names;
    struct buf matches; /* full output lines */
    struct buf path;    /* scratch: the relative path of the directory being read */
    char dents[64 * 1024];
};

static size_t level_begin, level_end; /* node indexes of the current level */
static struct dir_result *results;
static atomic_size_t next_dir;

static int lock_name(const char *name, size_t len) {
    static const char *const wanted[] = {"paradox.lck", "pdoxusrs.lck", "paradox.net", "pdoxusrs.net", "$palmem$"};
    if (len != 8 && len != 11 && len != 12) return 0;
    for (size_t w = 0; w < sizeof wanted / sizeof wanted[0]; ++w) {
        const char *p = wanted[w];
        if (strlen(p) != len) continue;
        size_t i = 0;
        for (; i < len; ++i) {
            unsigned char c = (unsigned char)name[i];
            if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + ('a' - 'A'));
            if (c != (unsigned char)p[i]) break;
        }
        if (i == len) return 1;
    }
    return 0;
}

/* The path of node `index` relative to the root, without a trailing '/', into w->path. */
static void build_path(struct worker *w, size_t index) {
    size_t depth_len = 0;
    for (size_t i = index; i != 0; i = nodes[i].parent) depth_len += nodes[i].name_len + 1u;
    w->path.len = 0;
    buf_reserve(&w->path, depth_len + 2);
    if (index == 0) {
        w->path.data[0] = '.';
        w->path.data[1] = '\0';
        w->path.len = 1;
        return;
    }
    size_t pos = depth_len - 1; /* no leading '/' */
    w->path.data[pos] = '\0';
    for (size_t i = index; i != 0; i = nodes[i].parent) {
        pos -= nodes[i].name_len;
        memcpy(w->path.data + pos, names.data + nodes[i].name_off, nodes[i].name_len);
        if (pos > 0) w->path.data[--pos] = '/';
    }
    w->path.len = depth_len - 1;
}

static void read_dir(struct worker *w, size_t index, struct dir_result *r) {
    r->worker = w->id;
    r->child_begin = (uint32_t)w->child_count;
    r->child_count = 0;
    r->match_begin = w->matches.len;
    r->match_len = 0;

    build_path(w, index);
    int fd = openat(root_fd, w->path.data, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return; /* passed over, as the walk does with a directory it cannot read */

    for (;;) {
        long n = syscall(SYS_getdents64, fd, w->dents, sizeof w->dents);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            struct linux_dirent64 *d = (struct linux_dirent64 *)(w->dents + off);
            off += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            size_t len = strlen(name);
            unsigned char type = d->d_type;
            struct stat st;
            if (type == DT_UNKNOWN_) {
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISDIR(st.st_mode)) type = DT_DIR_;
            }
            if (type == DT_DIR_) {
                if (name[0] == '.') continue;
                if (w->child_count == w->child_cap) {
                    w->child_cap = w->child_cap ? w->child_cap * 2 : 1024;
                    w->children = xrealloc(w->children, w->child_cap * sizeof *w->children);
                }
                w->children[w->child_count].name_off = (uint32_t)w->child_names.len;
                w->children[w->child_count].name_len = (uint16_t)len;
                ++w->child_count;
                buf_append(&w->child_names, name, len);
                continue;
            }
            if (!lock_name(name, len)) continue;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; /* vanished */
            buf_append(&w->matches, root_text, strlen(root_text));
            if (index != 0) {
                buf_append(&w->matches, w->path.data, w->path.len);
                buf_append(&w->matches, "/", 1);
            }
            buf_append(&w->matches, name, len);
            buf_append(&w->matches, "\n", 1);
        }
    }
    close(fd);
    r->child_count = (uint32_t)(w->child_count - r->child_begin);
    r->match_len = w->matches.len - r->match_begin;
}

static void *work(void *arg) {
    struct worker *w = arg;
    for (;;) {
        size_t i = atomic_fetch_add_explicit(&next_dir, 1, memory_order_relaxed);
        if (i >= level_end - level_begin) break;
        read_dir(w, level_begin + i, &results[i]);
    }
    return NULL;
}

static void add_node(uint32_t parent, const char *name, uint16_t len) {
    if (node_count == node_cap) {
        node_cap = node_cap ? node_cap * 2 : 4096;
        nodes = xrealloc(nodes, node_cap * sizeof *nodes);
    }
    nodes[node_count].parent = parent;
    nodes[node_count].name_off = (uint32_t)names.len;
    nodes[node_count].name_len = len;
    ++node_count;
    buf_append(&names, name, len);
}

int main(int argc, char **argv) {
    int threads = 1, opt;
    while ((opt = getopt(argc, argv, "t:")) != -1) {
        if (opt == 't' && atoi(optarg) >= 1 && atoi(optarg) <= 1024) {
            threads = atoi(optarg);
        } else {
            fprintf(stderr, "usage: refwalk [-t THREADS] ROOT\n");
            return 2;
        }
    }
    if (optind + 1 != argc) {
        fprintf(stderr, "usage: refwalk [-t THREADS] ROOT\n");
        return 2;
    }
    const char *root = argv[optind];
    size_t root_len = strlen(root);
    char *rt = malloc(root_len + 2);
    memcpy(rt, root, root_len + 1);
    if (root_len == 0 || root[root_len - 1] != '/') strcat(rt, "/");
    root_text = rt;

    root_fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        fprintf(stderr, "refwalk: %s: %s\n", root, strerror(errno));
        return 1;
    }
    static char out_buffer[1 << 20];
    setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

    struct worker *workers = calloc((size_t)threads, sizeof *workers);
    pthread_t *tids = calloc((size_t)threads, sizeof *tids);
    for (int t = 0; t < threads; ++t) workers[t].id = (uint32_t)t;

    add_node(0, "", 0);
    level_begin = 0;
    level_end = 1;
    while (level_begin < level_end) {
        size_t count = level_end - level_begin;
        results = xrealloc(results, count * sizeof *results);
        for (int t = 0; t < threads; ++t) {
            workers[t].child_count = 0;
            workers[t].child_names.len = 0;
            workers[t].matches.len = 0;
        }
        atomic_store(&next_dir, 0);
        int started = count > 1 ? (threads < (int)count ? threads : (int)count) : 1;
        for (int t = 1; t < started; ++t) {
            if (pthread_create(&tids[t], NULL, work, &workers[t]) != 0) {
                perror("refwalk: pthread_create");
                return 1;
            }
        }
        work(&workers[0]);
        for (int t = 1; t < started; ++t) pthread_join(tids[t], NULL);

        /* Output and the next level, both in the order of this level. */
        for (size_t i = 0; i < count; ++i) {
            const struct dir_result *r = &results[i];
            struct worker *w = &workers[r->worker];
            if (r->match_len) fwrite(w->matches.data + r->match_begin, 1, r->match_len, stdout);
            for (uint32_t c = 0; c < r->child_count; ++c) {
                const struct child *ch = &w->children[r->child_begin + c];
                add_node((uint32_t)(level_begin + i), w->child_names.data + ch->name_off, ch->name_len);
            }
        }
        level_begin = level_end;
        level_end = node_count;
    }
    fflush(stdout);
    for (int t = 0; t < threads; ++t) {
        free(workers[t].children);
        free(workers[t].child_names.data);
        free(workers[t].matches.data);
        free(workers[t].path.data);
    }
    free(workers);
    free(tids);
    free(results);
    free(nodes);
    free(names.data);
    free(rt);
    close(root_fd);
    return 0;
}
