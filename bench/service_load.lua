-- wrk script of bench/service_load.sh: every request posts the fixture label request
-- (PrintGeoLabelAsPDF) to /SOAP. At the end it prints one line for the script to read: the
-- requests, their time, the 99th percentile of the latency, the answers other than 200 and the
-- socket errors. (It defines no response() function: wrk would then hand every answer's body,
-- some 860 KB, to Lua, work on the client's side that would weigh on the measurement.)

local fixture = os.getenv("VGL_FIXTURE_REQUEST")
local file = assert(io.open(fixture, "rb"), "cannot read " .. tostring(fixture))
wrk.method = "POST"
wrk.body = file:read("*a")
file:close()
wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
wrk.headers["SOAPAction"] = '"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF"'

function done(summary, latency, requests)
    local e = summary.errors
    io.write(string.format(
        "RESULT requests=%d duration_us=%d p99_us=%d non200=%d e_connect=%d e_read=%d e_write=%d e_timeout=%d\n",
        summary.requests, summary.duration, latency:percentile(99), e.status, e.connect, e.read, e.write, e.timeout))
end
