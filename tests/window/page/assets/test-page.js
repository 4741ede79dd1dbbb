// Records what the shell delivers, so the window tests can read it back.
window.__events = []
window.__kestrumEvent = (name, payload) => window.__events.push({ name, payload })
window.__channelLog = []
window.__kestrumChannelMessage = (id, message) => window.__channelLog.push({ id, message })
window.__moduleLoaded = true
document.getElementById('app').textContent = 'Kestrum window test page (module loaded)'
