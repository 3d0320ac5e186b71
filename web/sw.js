// The page's service worker: every file of the build in one cache named after the build, so
// a second visit works with the network off and a new build replaces the old files.
//
// Each file crosses the network once. On a first visit the page downloads the program itself
// (it cannot wait for a worker) and puts what it fetched into this cache; the worker fetches
// nothing then. A new build's worker, installing while the old one serves, downloads the new
// files (those the page has not stored already) and waits until the page, at the player's tap,
// asks it to take over.
"use strict";
const CACHE = "hexodus-__BUILD__";
const FILES = __FILES__;
const SCOPE = new URL("./", self.location).href;
const OURS = new Set(FILES.map(function (f) { return new URL(f, self.location).href; }));

self.addEventListener("install", function (event) {
  if (!self.registration.active) {
    // The first worker: the page is fetching these very files now and stores them itself.
    event.waitUntil(self.skipWaiting());
    return;
  }
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return Promise.all(FILES.map(function (f) {
      return cache.match(f).then(function (hit) {
        return hit || fetch(new Request(f, { cache: "no-cache" })).then(function (r) {
          if (!r.ok) throw new Error(f + ": HTTP " + r.status);
          return cache.put(f, r);
        });
      });
    }));
  }));
});

self.addEventListener("message", function (event) {
  if (event.data === "take-over") self.skipWaiting();
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) { return n.startsWith("hexodus-") && n !== CACHE; })
      .map(function (n) { return caches.delete(n); }));
  }).then(function () { return self.clients.claim(); }));
});

// The build's own files come from the cache (the address's query is the game's, not the
// file's); one the cache lacks comes from the network and is kept. Anything else is left to
// the browser.
self.addEventListener("fetch", function (event) {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  url.search = "";
  const key = request.mode === "navigate" ? SCOPE : url.href;
  if (!OURS.has(key)) return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(key).then(function (hit) {
      if (hit) return hit;
      return fetch(request).then(function (response) {
        if (response.ok && response.type === "basic") cache.put(key, response.clone());
        return response;
      });
    });
  }));
});
