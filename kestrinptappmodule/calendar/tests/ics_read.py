# Reads a calendar file with the icalendar package and prints what a calendar program takes from
# its event as one JSON object (times in seconds since 1970).
import json
import sys

from icalendar import Calendar

with open(sys.argv[1], "rb") as f:
    cal = Calendar.from_ical(f.read())
out = {"version": str(cal.get("version"))}
for ev in cal.walk("VEVENT"):
    out["description"] = str(ev.get("description"))
    out["summary"] = str(ev.get("summary"))
    out["location"] = str(ev.get("location"))
    out["dtstart"] = int(ev.decoded("dtstart").timestamp())
    out["dtend"] = int(ev.decoded("dtend").timestamp())
    out["organizer"] = str(ev.get("organizer"))
    out["uid"] = str(ev.get("uid"))
    break
print(json.dumps(out))
