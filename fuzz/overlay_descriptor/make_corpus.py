#!/usr/bin/env python3
"""Writes the seed corpus of the overlay_descriptor fuzz target into corpus/:
descriptors as the program writes them, in other orders, partial, with
blanks in the URL, numbers in other forms and tokens past the reader's
1023 bytes."""
import hashlib
import os

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)

GOLDEN = ("<Quorvex>\r\n<OverlaySet>\r\n<Overlay>\r\n<Version> 1.0 </Version>\r\n"
          "<North> 51.5000000000 </North>\r\n<South> -33.2500000000 </South>\r\n"
          "<East> 179.9999999999 </East>\r\n<West> -12.1250000000 </West>\r\n"
          "<Transparency> 0.750 </Transparency>\r\n<URL> http://example.org/maps/a.jpg </URL>\r\n"
          "</Overlay>\r\n</OverlaySet>\r\n</Quorvex>\r\n")
seeds = [
    GOLDEN,
    GOLDEN.replace("\r\n", "\n"),
    "<West> -170 <East> 170 <North> 20 <South> -10 <URL> http://x/my%20map.jpg <Transparency> .5",
    "<North> 45 </North>",
    "<Transparency> 0.25",
    "<North> nan <South> -inf <East> 1e400 <West> 0x1p3 <Transparency> +7",
    "<North> 10 <South> 10 <East> 5 <West> 5",
    "x" * 1023 + "<North> 45 <South> " + "7" * 1100 + " <East> 5 <URL>",
    "<URL> " + "a" * 1020 + " <URL> %20%09%0d%0A%",
    "\ufeff<Quorvex> <North>\t1e-300\v<South>\f-1e-300 <East>",
]
for seed in seeds:
    data = seed.encode("utf-8")
    with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)
