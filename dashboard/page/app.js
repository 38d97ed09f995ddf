// SPDX-License-Identifier: MIT
// The dashboard: the values of the latest reply as large numbers over their bands, a trend of
// the last minute under each, the flags as lamps and the active codes. Live, replies come from
// /api/events as the server's follower reads them from the log; in replay the whole log comes
// from /api/log and plays back here. Every value shown is text in the page, so a test or a
// screen reader reads what the driver sees.

const query = location.search; // carries the token when the server asks for one
const token = new URLSearchParams(query).get("token");
const TREND_SECONDS = 60;
const NOT_LIVE_MS = 2000;
const NEW_CODE_MS = 10000;
const TREND_REDRAW_MS = 250; // trends are for the eye: four frames a second are plenty
const ARRIVALS_KEPT = 4096;
const TREND_HEIGHT = 70;

// What the latency bench and the tests read: [seq, performance.now(), the reply's time] at the
// moment the reply's values are in the DOM (timeOrigin puts now() on the wall clock).
window.dashStats = { arrivals: [], timeOrigin: performance.timeOrigin };

const $ = (id) => document.getElementById(id);
const state = {
    meta: null,
    values: [], // per chosen value: its elements, min/max, alarm level, trend points
    flags: [],
    codes: new Map(), // active code index -> its li
    codeSeen: new Map(), // code index -> performance.now() when it came on
    lastArrival: null,
    lastSeq: -1,
    alarmsOn: 0,
    trendsDue: false,
    lastDraw: -Infinity,
    sound: null, // an AudioContext once the driver turned sound on
};

// ---- formatting ----

function fixed(number, decimals) {
    return number === null || number === undefined || !Number.isFinite(number)
        ? "–"
        : number.toFixed(Math.max(0, Math.min(9, decimals)));
}

function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
}

function svg(tag, attributes) {
    const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    return node;
}

// ---- alarms ----

// A band is crossed when the value goes beyond its edge; once in a band, the value must come
// back past the edge by the margin before the band lets go, so a reading that sits on the edge
// (a sensor's last bit flipping) does not blink the alarm on and off.
function beyond(edge, value, direction, hold) {
    if (edge === null || edge === undefined) return false;
    return direction > 0 ? value > edge - hold : value < edge + hold;
}

const RANK = { "": 0, warn: 1, critical: 2 };

function alarmLevel(previous, value, bands) {
    if (value === null || value === undefined || !Number.isFinite(value)) return previous;
    const margin = bands.margin;
    const hold = (level) => (RANK[previous] >= RANK[level] ? margin : 0);
    const critical = hold("critical");
    if (beyond(bands.critical_above, value, 1, critical) ||
        beyond(bands.critical_below, value, -1, critical))
        return "critical";
    const warn = hold("warn");
    if (beyond(bands.warn_above, value, 1, warn) || beyond(bands.warn_below, value, -1, warn))
        return "warn";
    return "";
}

function hasBands(v) {
    return ["warn_above", "warn_below", "critical_above", "critical_below"].some(
        (k) => v[k] !== null && v[k] !== undefined);
}

// A short beep through WebAudio (no sound file to fetch): higher and twice for critical.
function beep(level) {
    const audio = state.sound;
    if (!audio) return;
    const pitches = level === "critical" ? [1320, 1320] : [880];
    pitches.forEach((pitch, i) => {
        const start = audio.currentTime + i * 0.22;
        const tone = audio.createOscillator();
        const gain = audio.createGain();
        tone.frequency.value = pitch;
        gain.gain.setValueAtTime(0.0001, start);
        gain.gain.exponentialRampToValueAtTime(0.3, start + 0.01);
        gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.18);
        tone.connect(gain).connect(audio.destination);
        tone.start(start);
        tone.stop(start + 0.2);
    });
}

function setAlarm(v, level, sounding) {
    if (level === v.level) return;
    const rising = RANK[level] > RANK[v.level];
    state.alarmsOn += (level ? 1 : 0) - (v.level ? 1 : 0);
    v.level = level;
    v.node.classList.toggle("warn", level === "warn");
    v.node.classList.toggle("critical", level === "critical");
    v.node.dataset.alarm = level;
    const count = $("alarm-count");
    count.hidden = state.alarmsOn === 0;
    count.textContent = state.alarmsOn === 1 ? "1 alarm" : `${state.alarmsOn} alarms`;
    count.classList.toggle("critical", state.values.some((other) => other.level === "critical"));
    if (rising && sounding) beep(level);
}

// ---- building the screen from meta ----

function bandSpans(v) {
    // [from, to, level] across the gauge's range, outermost last so they draw on top.
    const spans = [];
    const lo = v.min;
    const hi = v.max;
    if (v.warn_above !== null && v.warn_above !== undefined)
        spans.push([v.warn_above, hi, "warn"]);
    if (v.warn_below !== null && v.warn_below !== undefined)
        spans.push([lo, v.warn_below, "warn"]);
    if (v.critical_above !== null && v.critical_above !== undefined)
        spans.push([v.critical_above, hi, "critical"]);
    if (v.critical_below !== null && v.critical_below !== undefined)
        spans.push([lo, v.critical_below, "critical"]);
    return spans;
}

function gaugeFor(v) {
    const range = v.max - v.min;
    const at = (x) => (range > 0 ? Math.max(0, Math.min(1, (x - v.min) / range)) * 1000 : 0);
    const gauge = svg("svg", {
        class: "gauge", viewBox: "0 0 1000 40", preserveAspectRatio: "none", "aria-hidden": "true",
    });
    gauge.append(svg("rect", { class: "track", x: 0, y: 8, width: 1000, height: 24 }));
    for (const [from, to, level] of bandSpans(v)) {
        const x = at(from);
        gauge.append(svg("rect", {
            class: `band ${level}`, x, y: 8, width: Math.max(0, at(to) - x), height: 24,
        }));
    }
    const fill = svg("rect", { class: "fill", x: 0, y: 14, width: 0, height: 12 });
    const needle = svg("rect", { class: "needle", x: 0, y: 0, width: 8, height: 40 });
    gauge.append(fill, needle);
    return { gauge, fill, needle, at };
}

function buildValue(meta, index) {
    const node = el("article", "value");
    node.dataset.value = meta.name;
    const head = el("div", "head");
    head.append(el("span", "name", meta.name), el("span", "minmax", ""));
    const big = el("div", "big");
    const reading = el("span", "reading", "–");
    big.append(reading, el("span", "unit", meta.unit || ""));
    node.append(head, big);
    const v = {
        meta, index, node, reading, minmax: head.lastChild,
        min: null, max: null, level: "", points: [], plot: null, trend: null, gauge: null,
        bands: { ...meta, margin: marginOf(meta) },
        alarmed: !meta.text && hasBands(meta),
    };
    if (!meta.text) {
        v.gauge = gaugeFor(meta);
        const scale = el("div", "scale");
        scale.append(el("span", "", fixed(meta.min, meta.decimals)),
            el("span", "", fixed(meta.max, meta.decimals)));
        v.trend = el("div", "trend");
        v.trend.dataset.points = "0";
        // The canvas has a width of its own: it follows its box (a phone turned, a window resized).
        new ResizeObserver(() => {
            const w = Math.max(50, Math.floor(v.trend.clientWidth));
            const h = trendHeight(v);
            if (v.plot && (w !== v.plot.width || h !== v.plot.height)) v.plot.setSize({ width: w, height: h });
        }).observe(v.trend);
        node.append(v.gauge.gauge, scale, v.trend);
    } else {
        node.classList.add("words");
    }
    return v;
}

function marginOf(meta) {
    if (typeof meta.margin === "number" && Number.isFinite(meta.margin)) return meta.margin;
    return Number.isFinite(meta.max - meta.min) ? 0.02 * (meta.max - meta.min) : 0;
}

function build(meta) {
    state.meta = meta;
    document.title = `${meta.definition} — aldlview`;
    $("title").textContent = meta.definition;
    $("title").title = meta.definition;
    $("source").textContent = meta.mode === "replay" ? `${meta.log} (replay)` : meta.log;
    const values = $("values");
    values.replaceChildren();
    state.values = meta.values.map((m, i) => buildValue(m, i));
    for (const v of state.values) values.append(v.node);
    const lamps = $("lamps");
    lamps.replaceChildren();
    state.flags = meta.flags.map((name) => {
        const lamp = el("span", "lamp", name);
        lamp.dataset.flag = name;
        lamps.append(lamp);
        return lamp;
    });
    $("lamps-box").hidden = meta.flags.length === 0;
    $("mark").hidden = !(meta.marks && meta.mode !== "replay");
    clearReplies();
}

// ---- one reply onto the screen ----

function clearReplies() {
    for (const v of state.values) {
        v.points = [];
        v.min = v.max = null;
        v.minmax.textContent = "";
        setAlarm(v, "", false);
    }
    state.trendsDue = true;
}

function showReading(v, value, text) {
    v.reading.textContent = text ?? fixed(value, v.meta.decimals);
    if (!v.gauge || value === null || value === undefined) return;
    const x = v.gauge.at(value);
    v.gauge.fill.setAttribute("width", x);
    v.gauge.needle.setAttribute("x", Math.max(0, Math.min(992, x - 4)));
}

function showMinMax(v) {
    if (v.min === null) {
        v.minmax.textContent = "";
        return;
    }
    const d = v.meta.decimals;
    v.minmax.textContent = `min ${fixed(v.min, d)} · max ${fixed(v.max, d)}`;
}

// Takes one reply: `sounding` is false while a backlog or a seek replays what already happened.
function apply(reply, sounding) {
    const values = reply.values || [];
    const texts = reply.text || [];
    for (const v of state.values) {
        const value = values[v.index];
        showReading(v, value, texts[v.index]);
        if (v.meta.text || value === null || value === undefined) continue;
        if (v.min === null || value < v.min) v.min = value;
        if (v.max === null || value > v.max) v.max = value;
        showMinMax(v);
        if (v.alarmed) setAlarm(v, alarmLevel(v.level, value, v.bands), sounding);
        v.points.push([reply.t, value]);
        // Trimmed here, not only when drawn: without uPlot the points must not pile up either.
        if (v.points[0][0] < reply.t - 2 * TREND_SECONDS) trimPoints(v, reply.t);
    }
    const flags = reply.flags || [];
    state.flags.forEach((lamp, i) => lamp.classList.toggle("on", flags[i] === 1));
    showCodes(reply.codes || []);
    state.trendsDue = true;
}

function showCodes(active) {
    const list = $("codes");
    const now = performance.now();
    const on = new Set(active);
    for (const [index, item] of state.codes) {
        if (on.has(index)) continue;
        item.remove();
        state.codes.delete(index);
        state.codeSeen.delete(index);
    }
    for (const index of active) {
        if (state.codes.has(index)) continue;
        const text = state.meta.codes[index] ?? `code ${index}`;
        const item = el("li", "new", text);
        item.dataset.code = String(index);
        state.codeSeen.set(index, now);
        state.codes.set(index, item);
        // Keep the definition's order, so a code does not jump about as others come and go.
        const after = [...state.codes.keys()].filter((k) => k > index && state.codes.get(k).isConnected)
            .sort((a, b) => a - b)[0];
        list.insertBefore(item, after === undefined ? null : state.codes.get(after));
    }
    $("codes-none").hidden = state.codes.size > 0;
}

function ageCodes(now) {
    for (const [index, item] of state.codes)
        if (now - state.codeSeen.get(index) > NEW_CODE_MS) item.classList.remove("new");
}

// ---- trends ----

function trimPoints(v, latest) {
    const from = latest - TREND_SECONDS;
    let drop = 0;
    while (drop < v.points.length && v.points[drop][0] < from) ++drop;
    if (drop > 0) v.points.splice(0, drop);
}

function plotOptions(v, width) {
    const color = getComputedStyle(document.body).getPropertyValue("--trend").trim() || "#2a6";
    const axis = getComputedStyle(document.body).getPropertyValue("--muted").trim() || "#888";
    return {
        width, height: trendHeight(v),
        legend: { show: false },
        cursor: { show: false },
        // uPlot's own padding keeps room for labels at the plot's very edges, 17 px above and
        // below: most of a phone's short trend. Ours sit inside (see splits).
        padding: [6, 6, 6, 0],
        select: { show: false },
        scales: {
            // The last minute up to the latest reply, however many replies it holds.
            x: { time: false, range: (u, lo, hi) => [(hi ?? 0) - TREND_SECONDS, hi ?? 0] },
            y: { range: (u, lo, hi) => trendRange(v, lo, hi) },
        },
        axes: [
            { show: false },
            // Two labels, near the bottom and the top, whatever the trend's height: uPlot's own
            // spacing leaves a phone's short trend with one or none.
            { stroke: axis, size: 38, font: "10px system-ui, sans-serif", ticks: { show: false },
                grid: { stroke: "rgba(128,128,128,0.2)" },
                splits: (u, i, lo, hi) => [lo + (hi - lo) * 0.15, hi - (hi - lo) * 0.15],
                values: (u, splits) => splits.map((s) => fixed(s, Math.min(v.meta.decimals, 1))) },
        ],
        series: [{}, { stroke: color, width: 2, points: { show: false } }],
        hooks: { draw: [(u) => drawBandEdges(u, v)] },
    };
}

// The bands' edges as dashed lines across the trend, so its line shows how close it runs.
function drawBandEdges(u, v) {
    const style = getComputedStyle(document.body);
    const edges = [["warn_above", "--warn"], ["warn_below", "--warn"],
        ["critical_above", "--critical"], ["critical_below", "--critical"]];
    const { ctx, bbox } = u;
    ctx.save();
    ctx.lineWidth = Math.max(1, devicePixelRatio);
    ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
    for (const [key, colour] of edges) {
        const edge = v.meta[key];
        if (edge === null || edge === undefined) continue;
        const y = u.valToPos(edge, "y", true);
        if (y < bbox.top || y > bbox.top + bbox.height) continue;
        ctx.strokeStyle = style.getPropertyValue(colour).trim();
        ctx.beginPath();
        ctx.moveTo(bbox.left, y);
        ctx.lineTo(bbox.left + bbox.width, y);
        ctx.stroke();
    }
    ctx.restore();
}

// The stylesheet sets the trend's height (shorter on a phone); the canvas takes it.
function trendHeight(v) {
    return Math.max(30, Math.floor(v.trend.clientHeight) || TREND_HEIGHT);
}

function trendRange(v, lo, hi) {
    if (lo === null || hi === null)
        return Number.isFinite(v.meta.min) && Number.isFinite(v.meta.max) ? [v.meta.min, v.meta.max] : [0, 1];
    const span = v.meta.max - v.meta.min;
    const pad = Math.max((hi - lo) * 0.1, Number.isFinite(span) ? span * 0.01 : 0, 1e-6);
    return [lo - pad, hi + pad];
}

function drawTrends() {
    const now = performance.now();
    if (!state.trendsDue || typeof window.uPlot !== "function") return;
    if (now - state.lastDraw < TREND_REDRAW_MS) return;
    state.trendsDue = false;
    state.lastDraw = now;
    for (const v of state.values) {
        if (!v.trend) continue;
        const latest = v.points.length ? v.points[v.points.length - 1][0] : 0;
        trimPoints(v, latest);
        const xs = v.points.map((p) => p[0]);
        const ys = v.points.map((p) => p[1]);
        const width = Math.max(50, Math.floor(v.trend.clientWidth));
        if (!v.plot) {
            v.plot = new window.uPlot(plotOptions(v, width), [xs, ys], v.trend);
        } else {
            v.plot.setData([xs, ys]);
        }
        v.trend.dataset.points = String(xs.length);
    }
}

function redrawTrendsForTheme() {
    for (const v of state.values) {
        if (!v.plot) continue;
        v.plot.destroy();
        v.plot = null;
    }
    state.trendsDue = true;
    drawTrends();
}

// uPlot is a classic script: it comes after the values, so a slow asset never delays them.
function loadTrends() {
    const script = document.createElement("script");
    script.src = "assets/uplot.js" + query;
    script.onload = () => {
        state.trendsDue = true;
        drawTrends();
    };
    document.head.append(script);
}

// ---- live: the stream ----

function setLive(live, text) {
    const banner = $("not-live");
    banner.hidden = live;
    if (!live) banner.textContent = text;
    document.body.classList.toggle("stale", !live);
}

function tick() {
    const now = performance.now();
    ageCodes(now);
    if (state.meta && state.meta.mode !== "replay") {
        if (state.lastArrival === null) {
            setLive(false, "Not live: waiting for the first reply");
        } else {
            const age = (now - state.lastArrival) / 1000;
            $("age").textContent = `${age.toFixed(1)} s`;
            $("age").dataset.seconds = age.toFixed(3);
            if (now - state.lastArrival > NOT_LIVE_MS)
                setLive(false, `Not live: no reply for ${Math.floor(age)} s`);
            else
                setLive(true);
        }
    }
    drawTrends();
}

function record(reply) {
    const arrivals = window.dashStats.arrivals;
    arrivals.push([reply.seq, performance.now(), reply.time]);
    if (arrivals.length > ARRIVALS_KEPT) arrivals.splice(0, arrivals.length - ARRIVALS_KEPT / 2);
}

function follow() {
    const events = new EventSource("api/events" + query);
    // A connection, the first or after the server came back, starts with the last minute again:
    // the trends start over from it instead of holding it twice. Those replies happened before:
    // they sound no alarm and say nothing of being live; `live` ends them, with how long ago the
    // newest of them landed, and each reply after it is new.
    let fresh = true;
    let backlog = true;
    events.addEventListener("open", () => {
        fresh = true;
        backlog = true;
        $("problem").hidden = true;
    });
    events.addEventListener("reply", (event) => {
        const reply = JSON.parse(event.data);
        if (fresh) {
            fresh = false;
            for (const v of state.values) v.points = [];
            state.lastSeq = -1;
        }
        if (reply.seq <= state.lastSeq) return;
        state.lastSeq = reply.seq;
        apply(reply, !backlog);
        record(reply);
        if (backlog) return;
        state.lastArrival = performance.now();
        setLive(true);
    });
    events.addEventListener("live", (event) => {
        backlog = false;
        const age = JSON.parse(event.data).age_ms;
        if (typeof age === "number") state.lastArrival = performance.now() - age;
        tick();
    });
    events.addEventListener("restart", () => {
        clearReplies();
        state.lastSeq = -1;
    });
    events.addEventListener("error", () => {
        if (events.readyState === EventSource.CLOSED) problem("The stream closed: reload the page.");
    });
}

// ---- replay: the log played back here ----

const replay = { replies: [], at: 0, index: -1, playing: true, speed: 1, last: null, end: 0 };

function replyIndexAt(t) {
    // The last reply at or before t.
    const replies = replay.replies;
    let lo = 0;
    let hi = replies.length - 1;
    let found = -1;
    while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        if (replies[mid].t <= t) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

function showReplayTime() {
    const r = replay.replies[replay.index];
    $("age").textContent = r ? r.time : "–";
    $("replay-time").textContent = `${replay.at.toFixed(1)} / ${replay.end.toFixed(1)} s`;
}

// A seek shows the moment as if the drive had played up to it: the reply then, the minute of
// trend before it, min/max since the start, and the alarms as the last minute left them.
function seek(t) {
    replay.at = Math.max(0, Math.min(replay.end, t));
    const index = replyIndexAt(replay.at);
    clearReplies();
    showCodes([]);
    const from = replyIndexAt(replay.at - TREND_SECONDS) + 1;
    for (const v of state.values) {
        for (let i = 0; i < from; ++i) {
            const value = replay.replies[i].values[v.index];
            if (v.meta.text || value === null || value === undefined) continue;
            if (v.min === null || value < v.min) v.min = value;
            if (v.max === null || value > v.max) v.max = value;
        }
    }
    for (let i = from; i <= index; ++i) apply(replay.replies[i], false);
    for (const v of state.values) showMinMax(v);
    replay.index = index;
    if (index < 0) for (const v of state.values) showReading(v, null, "–");
    $("scrub").value = String(replay.at);
    showReplayTime();
}

function playFrame(now) {
    if (replay.playing && replay.last !== null) {
        let t = replay.at + ((now - replay.last) / 1000) * replay.speed;
        // A long pause in the log (the engine off, kurto stopped) plays as 3 s, as watch does.
        const shown = replay.replies[replay.index];
        const next = replay.replies[replay.index + 1];
        if (shown && next && next.t - shown.t > 3 && t - shown.t > 3) t = next.t;
        replay.at = Math.min(t, replay.end);
        while (replay.index + 1 < replay.replies.length &&
               replay.replies[replay.index + 1].t <= replay.at) {
            ++replay.index;
            apply(replay.replies[replay.index], true);
        }
        $("scrub").value = String(replay.at);
        showReplayTime();
        if (replay.at >= replay.end) setPlaying(false);
    }
    replay.last = now;
    requestAnimationFrame(playFrame);
}

function setPlaying(playing) {
    replay.playing = playing;
    $("play").textContent = playing ? "Pause" : "Play";
    $("play").setAttribute("aria-pressed", String(playing));
}

async function startReplay(meta) {
    $("replay").hidden = false;
    setLive(true);
    $("age-box").title = "the time of the reply shown";
    $("age-label").textContent = "at";
    const log = await getJson("api/log");
    replay.replies = log.replies || [];
    replay.end = replay.replies.length ? replay.replies[replay.replies.length - 1].t : 0;
    const scrub = $("scrub");
    scrub.max = String(replay.end);
    drawMarks(log.marks || []);
    replay.speed = Number(meta.speed) > 0 ? Number(meta.speed) : 1;
    const speed = $("speed");
    if (![...speed.options].some((o) => Number(o.value) === replay.speed))
        speed.append(new Option(`×${replay.speed}`, String(replay.speed)));
    speed.value = [...speed.options].find((o) => Number(o.value) === replay.speed).value;
    speed.addEventListener("change", () => {
        replay.speed = Number(speed.value);
    });
    $("play").addEventListener("click", () => {
        if (!replay.playing && replay.at >= replay.end) seek(0);
        setPlaying(!replay.playing);
    });
    // Dragging the thumb seeks as it goes; playing goes on from where it is let go.
    scrub.addEventListener("input", () => seek(Number(scrub.value)));
    // The keys watch --replay has: space pauses, the arrows step a reply back or on.
    document.addEventListener("keydown", (event) => {
        if (event.target instanceof HTMLSelectElement || event.target === scrub) return;
        if (event.key === " ") {
            event.preventDefault();
            $("play").click();
        } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
            event.preventDefault();
            setPlaying(false);
            const step = event.key === "ArrowLeft" ? -1 : 1;
            const to = replay.replies[Math.max(0, Math.min(replay.replies.length - 1, replay.index + step))];
            if (to) seek(to.t);
        }
    });
    seek(replay.replies.length ? replay.replies[0].t : 0);
    requestAnimationFrame(playFrame);
}

function drawMarks(marks) {
    const box = $("marks");
    box.replaceChildren();
    for (const mark of marks) {
        const tick = el("span", "mark");
        tick.style.left = `${replay.end > 0 ? (100 * mark.t) / replay.end : 0}%`;
        tick.title = `${mark.label} (${Number(mark.t).toFixed(1)} s)`;
        tick.dataset.t = String(mark.t);
        tick.addEventListener("click", () => seek(mark.t));
        box.append(tick);
    }
}

// ---- controls ----

function setNight(night) {
    document.body.classList.toggle("night", night);
    $("theme").textContent = night ? "Day" : "Night";
    $("theme").setAttribute("aria-pressed", String(night));
    try {
        localStorage.setItem("aldlview-theme", night ? "night" : "day");
    } catch {
        // a private window may refuse storage: the theme just is not remembered
    }
    redrawTrendsForTheme();
}

function controls() {
    let stored = null;
    try {
        stored = localStorage.getItem("aldlview-theme");
    } catch {
        stored = null;
    }
    const night = stored ? stored === "night" : matchMedia("(prefers-color-scheme: dark)").matches;
    document.body.classList.toggle("night", night);
    $("theme").textContent = night ? "Day" : "Night";
    $("theme").addEventListener("click", () => setNight(!document.body.classList.contains("night")));
    $("reset-minmax").addEventListener("click", () => {
        for (const v of state.values) {
            v.min = v.max = null;
            showMinMax(v);
        }
    });
    // Off until the driver asks: a page must not start making noise by itself (and browsers only
    // let a page's audio start from a tap anyway).
    $("sound").addEventListener("click", () => {
        if (state.sound) {
            state.sound.close();
            state.sound = null;
        } else {
            state.sound = new AudioContext();
            beep("warn");
        }
        $("sound").textContent = state.sound ? "Sound on" : "Sound off";
        $("sound").setAttribute("aria-pressed", String(Boolean(state.sound)));
    });
    let marks = 0;
    $("mark").addEventListener("click", async () => {
        const button = $("mark");
        const headers = token ? { "X-Token": token } : {};
        try {
            const answer = await fetch("api/mark" + query, {
                method: "POST", headers, body: `mark ${++marks}`,
            });
            button.textContent = answer.ok ? `Marked ${marks}` : `Mark refused (${answer.status})`;
        } catch {
            button.textContent = "Mark failed";
        }
        setTimeout(() => (button.textContent = "Mark"), 2000);
    });
}

function problem(text) {
    $("problem").textContent = text;
    $("problem").hidden = false;
}

async function getJson(path) {
    const answer = await fetch(path + query, { headers: token ? { "X-Token": token } : {} });
    if (!answer.ok) throw new Error(`${path}: ${answer.status} ${answer.statusText}`);
    return answer.json();
}

async function main() {
    controls();
    // A browser opens at most six connections to one server and each open dashboard holds one:
    // a seventh tab waits without a word, so say what is likely.
    const slow = setTimeout(() => problem("No answer from the server yet. If other tabs of this " +
        "browser show this dashboard, close some: a browser keeps at most six connections to one server."), 5000);
    try {
        const meta = await getJson("api/meta");
        clearTimeout(slow);
        $("problem").hidden = true;
        build(meta);
        if (meta.mode === "replay") await startReplay(meta);
        else follow();
    } catch (error) {
        problem(`The dashboard could not start: ${error.message}`);
        return;
    }
    setInterval(tick, 100);
    loadTrends();
}

main();
