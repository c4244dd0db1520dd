# Every word of a manual page's source is in its rendering, in the source's order: a word of
# prose that mdoc takes for a macro ("No such file" read as the macro No) vanishes silently,
# and `mandoc -Tlint` passes it.
#   mandoc -Tascii PAGE | sed 's/.\x08//g' | awk -f ManualWords.awk - PAGE
# The first file is the rendering, the second the source. Prints the first word missing.

# The macros these pages call, at the start of a line or inline; their names are no words of
# prose. No is not among them, nor any other macro named by an English word (It only begins a
# line): the pages never call one inline, so such a word is meant as prose and must show.
BEGIN {
    split("Ar Bd Bl Cm Dd Dl Dt Ed El Fl It Li Nd Nm Ns Oc Oo Op Os Pa Pc Po Pp Pq Ql Sh Sx Sy Ta Va Xc Xo Xr", names, " ")
    for (i in names)
        macro[names[i]] = 1
    # Lines whose arguments are no text: the page's header, and the layout of lists and displays.
    split("Dd Dt Os Bl El Bd Ed Pp Xo Xc", names, " ")
    for (i in names)
        layout[names[i]] = 1
    # How far past the last word found the next one may lie: a line's words are near each other.
    window = 400
}

# A word broken at its hyphen across lines is joined again.
FNR == NR {
    text = $0
    if (rendered ~ /[A-Za-z]-$/ && text ~ /^[ \t]*[a-z]/)
        sub(/^[ \t]+/, "", text)
    else
        rendered = rendered " "
    rendered = rendered text
    next
}

FNR == 1 {
    gsub(/[ \t]+/, " ", rendered)
    at = 1
}

/^\.\\"/ { next }

{
    line = $0
    gsub(/\\&/, "", line)
    gsub(/\\-/, "-", line)
    gsub(/\\e/, "\\", line)
    gsub(/\\ /, " ", line)
    gsub(/\\\(dq/, "\"", line)
    gsub(/"/, " ", line)
    delete out
    count = split(line, words, " ")
    first = 1
    if (substr(line, 1, 1) == ".") {
        name = substr(words[1], 2)
        if (name in layout)
            next
        first = 2
    }
    # A word that Ns joins to the one before or after it has no space on that side.
    shown = 0
    glue = 0
    for (i = first; i <= count; i++) {
        word = words[i]
        if (substr(line, 1, 1) == "." && word in macro) {
            if (word == "Ns") {
                glue = 1
                joinedAfter[shown] = 1
            }
            continue
        }
        out[++shown] = word
        joinedBefore[shown] = glue
        joinedAfter[shown] = 0
        glue = 0
    }
    for (i = 1; i <= shown; i++) {
        word = out[i]
        gsub(/^[(\[]+|[,.;:)\]]+$/, "", word)
        if (word !~ /[A-Za-z0-9]/)
            continue
        found = Find(word, joinedBefore[i], joinedAfter[i])
        if (found == 0) {
            # Past a word lost, the rest is out of step: the first is the one to mend.
            printf "%s:%d: \"%s\" is not rendered\n", FILENAME, FNR, word
            missing = 1
            exit
        }
        at = found + length(word)
    }
}

# Where `word` next stands, as a whole word (but on a side joined to its neighbour), within the
# window past `at`; 0 when it does not.
function Find(word, joinedBefore, joinedAfter,    from, offset, before, after) {
    from = at
    while (from <= at + window &&
           (offset = index(substr(rendered, from, at + window - from + length(word)), word)) > 0) {
        # A word joined to its neighbour by Ns ("basename.pak") is whole at its punctuation.
        before = joinedBefore ? "" : substr(rendered, from + offset - 2, 1)
        after = joinedAfter ? "" : substr(rendered, from + offset - 1 + length(word), 1)
        if (before !~ /[A-Za-z0-9]/ && after !~ /[A-Za-z0-9]/)
            return from + offset - 1
        from += offset
    }
    return 0
}

END { exit missing }
