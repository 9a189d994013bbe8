.pragma library

// A sentence as a page lays it out, its words unchanged: the last two words stay on one
// line, a number stays with the words around it, and a folder path breaks only after a "/",
// never at a hyphen or a space inside a name. A path the text marks (U+2068 before it, U+2069
// after it, as the program writes the folders it names) is one whatever spaces it holds; an
// unmarked one ends at its first space. Tags and their addresses are left as they are.
function laidOut(text) {
    var parts = String(text).split(/(<[^>]*>)/);
    var marked = /\u2068([^\u2069]*)\u2069/g;
    var path = /(^|[\s(\u201c"'])((?:~|\/)[^\s<\u201c\u201d"'\u2068]*\/[^\s<\u201c\u201d"'\u2068]*)/g;
    var breaksOnlyAfterSlashes = function (found) {
        return found.replace(/-/g, "-\u2060").replace(/ /g, "\u00a0").replace(/\//g, "/\u200b");
    };
    for (var i = 0; i < parts.length; i += 2) {
        parts[i] = parts[i].replace(path, function (whole, lead, found) {
            return lead + breaksOnlyAfterSlashes(found);
        });
        parts[i] = parts[i].replace(marked, function (whole, found) {
            return /^[~\/]/.test(found) ? breaksOnlyAfterSlashes(found) : found;
        });
        // "the 5 crash reports" on one line: a number counts the word after it, and the word
        // before it leads to it.
        parts[i] = parts[i].replace(/(^|[\s(])(\d+) (?=[^\s\d])/g, "$1$2\u00a0");
        if (i + 2 < parts.length)
            parts[i] = parts[i].replace(/(^|[\s(])(\d+) $/, "$1$2\u00a0");
        parts[i] = parts[i].replace(/(\S) (\d+\u00a0)/g, "$1\u00a0$2");
    }
    for (var j = parts.length - 1; j >= 0; j -= 2) {
        if (parts[j].trim() === "")
            continue;
        parts[j] = parts[j].replace(/ (\S+\s*)$/, "\u00a0$1");
        break;
    }
    // A text with tags is read as styled or rich text: the styled text's parser takes a no-break
    // space written as a character for a space, and only its entity for one.
    if (parts.length > 1) {
        for (var k = 0; k < parts.length; k += 2)
            parts[k] = parts[k].replace(/\u00a0/g, "&nbsp;");
    }
    return parts.join("");
}

// The mark of a text that goes on past what its field shows: the rename field's, where the
// name goes on, and the folder field's, where the path's start is cut.
var goesOn = "\u2026";

// A folder's path as a field of one line shows it where the whole does not fit: its end from
// a "/" on, the longest such end that fits (`fits` tells whether a text does), after the mark
// that its start is cut; where not even its last name fits, as many of its last characters.
function cutAtStart(path, fits) {
    var text = String(path);
    if (fits(text))
        return text;
    for (var slash = text.indexOf("/", 1); slash > 0; slash = text.indexOf("/", slash + 1)) {
        if (fits(goesOn + text.substring(slash)))
            return goesOn + text.substring(slash);
    }
    for (var start = 1; start < text.length; ++start) {
        if (fits(goesOn + text.substring(start)))
            return goesOn + text.substring(start);
    }
    return goesOn;
}
