# Writes the input of a long tvchan session, one channel a line, ending with 0 (which ends
# it): every whole channel in several spellings, the UHF band in steps of 0.001, the VHF
# bands in steps of 0.1 (the gaps between bands included), channels just inside and outside
# the ends of the bands, and pseudo-random UHF channels of one to nine decimal places,
# some written with an exponent. The random numbers come from a fixed-seed Park-Miller
# generator (products stay below 2^53, so any awk computes them exactly), so the session is
# the same on every machine.
#
#   awk -f tools/long_session.awk > session.txt

function next_random() {
  seed = (seed * 48271) % 2147483647
  return seed
}

BEGIN {
  seed = 20240601

  for (channel = 2; channel <= 36; ++channel) {
    printf "%d\n%d.0\n+%de0\n", channel, channel, channel
  }

  # 14.000 to 36.000: the UHF band, every thousandth of a channel.
  for (k = 0; k <= 22000; ++k) {
    printf "%d.%03d\n", 14 + int(k / 1000), k % 1000
  }

  # 2.0 to 13.9: both VHF bands and the gaps around them.
  for (k = 20; k <= 139; ++k) {
    printf "%d.%d\n", int(k / 10), k % 10
  }

  # The ends of the bands, and values that round onto them in single precision (none of
  # them ends the session).
  split("1.99999999 2.0000001 6.0000001 6.4999999 6.9999999 13.0000001 13.9999999 " \
        "14.0000001 35.9999999 36.000001 36.0000001 0.5e1 2.5 3.5 4.5 5.5 nan NaN", edges, " ")
  for (i = 1; i in edges; ++i) {
    print edges[i]
  }

  # Pseudo-random UHF channels: 14 to 35 and one to nine decimal places.
  for (n = 0; n < 6000; ++n) {
    whole = 14 + next_random() % 22
    places = 1 + next_random() % 9
    fraction = sprintf(sprintf("%%0%dd", places), next_random() % (10 ^ places))
    digits = whole fraction
    form = next_random() % 4
    if (form == 0) {
      print whole "." fraction
    } else if (form == 1) {
      print substr(digits, 1, 1) "." substr(digits, 2) "e1"
    } else if (form == 2) {
      print "0." digits "E+2"
    } else {
      print digits "e-" places
    }
  }

  print 0
}
