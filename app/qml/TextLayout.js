.pragma library

// A sentence as a page lays it out, its words unchanged: the last two words stay on one
// line, and a folder path breaks only after a "/", never at a hyphen inside a name. Tags
// and their addresses are left as they are.
function laidOut(text) {
    var parts = String(text).split(/(<[^>]*>)/);
    var path = /(^|[\s(\u201c"'])((?:~|\/)[^\s<\u201c\u201d"']*\/[^\s<\u201c\u201d"']*)/g;
    for (var i = 0; i < parts.length; i += 2) {
        parts[i] = parts[i].replace(path, function (whole, lead, found) {
            return lead + found.replace(/-/g, "-\u2060").replace(/\//g, "/\u200b");
        });
    }
    for (var j = parts.length - 1; j >= 0; j -= 2) {
        if (parts[j].trim() === "")
            continue;
        parts[j] = parts[j].replace(/ (\S+\s*)$/, "\u00a0$1");
        break;
    }
    return parts.join("");
}
