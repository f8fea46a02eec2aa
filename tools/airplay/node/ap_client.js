// The lab's independent AirPlay video client: the airplay-protocol package (installed next to
// this file by make deps) against the receiver. Usage: node ap_client.js HOST PORT URL
// Prints "reply NAME STATUS" per request (and "info NAME KEYS" for bodies), "event STATE" for
// each event the receiver sends on the reverse channel, then "ok client" or "fail client: WHY".
'use strict'

const AirPlay = require('airplay-protocol')

const [host, port, url] = process.argv.slice(2)
const airplay = new AirPlay(host, Number(port))
const states = []
let waiting = null

airplay.on('event', (event) => {
  const state = event && event.state
  console.log('event ' + state)
  states.push(state)
  if (waiting) waiting()
})

function fail (why) {
  console.log('fail client: ' + why)
  airplay.destroy()
  process.exit(1)
}

// One request through the package: its status, and the body's keys when it has a body.
function step (name, call) {
  return new Promise((resolve) => {
    call((err, res, body) => {
      if (!res) return fail(name + ': ' + (err ? err.message : 'no response'))
      console.log('reply ' + name + ' ' + res.statusCode)
      if (body && typeof body === 'object' && !Buffer.isBuffer(body)) {
        console.log('info ' + name + ' ' + Object.keys(body).sort().join(','))
      }
      resolve(body)
    })
  })
}

// Resolves true once the receiver has sent n events, false after ms.
function eventsWithin (n, ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => { waiting = null; resolve(false) }, ms)
    const check = () => {
      if (states.length < n) return
      clearTimeout(timer)
      waiting = null
      resolve(true)
    }
    waiting = check
    check()
  })
}

async function main () {
  const info = await step('server-info', (cb) => airplay.serverInfo(cb))
  if (!info || !info.deviceid) fail('server-info without deviceid')
  await step('play', (cb) => airplay.play(url, 0, cb))
  // The package opens its reverse channel beside the /play, so the /play's own event may go out
  // before that channel is there; the playback state, which the receiver also sends as an event,
  // is asked for until one event has come (a minute at most).
  let rounds = 0
  do {
    await step('playback-info', (cb) => airplay.playbackInfo(cb))
  } while (!(await eventsWithin(1, 1000)) && ++rounds < 60)
  if (states.length < 1) fail('no event')
  await step('pause', (cb) => airplay.pause(cb))
  const scrub = await step('scrub-get', (cb) => airplay.scrub(cb))
  console.log('position ' + (scrub && 'position' in scrub ? 'given' : 'missing'))
  await step('scrub-post', (cb) => airplay.scrub(10, cb))
  await step('resume', (cb) => airplay.resume(cb))
  await step('stop', (cb) => airplay.stop(cb))
  // Events and replies share no order: the last playback state's event may still be on its way.
  await step('playback-info', (cb) => airplay.playbackInfo(cb))
  await eventsWithin(states.length + 1, 5000)
  console.log('events ' + Array.from(new Set(states)).join(','))
  console.log('ok client')
  airplay.destroy()
  process.exit(0)
}

main().catch((e) => fail(e && e.message))
