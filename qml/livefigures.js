.pragma library

// Texts of the live port figures. Decimal units, as the traffic balance is counted (1 G = 1000 MB).

function bytes(n) {
    n = Number(n) || 0
    var units = ["B", "kB", "MB", "GB", "TB"]
    var i = 0
    while (n >= 1000 && i < units.length - 1) {
        n /= 1000
        ++i
    }
    return (i === 0 ? n.toFixed(0) : n.toFixed(n >= 100 ? 0 : (n >= 10 ? 1 : 2))) + " " + units[i]
}

function rate(n) {
    return bytes(n) + "/s"
}

// Milliseconds as "41 ms" or "1.3 s".
function duration(ms) {
    ms = Number(ms) || 0
    return ms < 1000 ? Math.round(ms) + " ms" : (ms / 1000).toFixed(1) + " s"
}
