#!/bin/bash
# Makes the console's 22 built-in sounds, resources/sounds/<identifier>.mp3:
# fourteen one-shot effects and eight looping beds for a talk programme.
# Everything is synthesised here with sox (tones, plucked strings, noise,
# filters, reverb), espeak-ng (the laughing audience and the spoken tag of
# a jingle) and awk (random clap and drum-stroke timings), and encoded with
# lame, all MPEG-1 Layer III at 44,100 Hz:
#   mono 96 kbit/s, except 146 and 186 (joint stereo 96 kbit/s) and 185,
#   200, 205, 207 and 208 (stereo 128 kbit/s).
# Sixteen of the files begin with a 1,024-byte ID3v2 tag block.
#
# The beds are rendered twice over and the second pass is kept, so the
# tails of the last notes ring on into the start of the loop; a 10 ms fade
# in and 20 ms fade out keep the encoder's ringing at the ends under the
# decoder's silence threshold, so that the loop point does not click.
#
# Needs: sox, lame, espeak-ng, awk. Run from anywhere; takes about a minute.
set -euo pipefail

OUT=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RATE=44100
FLOAT="-r $RATE -e floating-point -b 32"
NOTE_SEQ=0

# Frequency of a note given in semitones from A4 (440 Hz).
hz() { awk -v s="$1" 'BEGIN { printf "%.3f", 440 * 2 ^ (s / 12) }'; }

# part DIR CHANNELS START PAN -- SYNTH-AND-EFFECTS...
# Renders one mono voice with `sox -n ... synth ...`, places it START
# seconds in and pans it (-1 left .. 1 right) for a stereo sound.
part() {
    local dir=$1 channels=$2 start=$3 pan=$4
    shift 5
    NOTE_SEQ=$((NOTE_SEQ + 1))
    local f="$dir/$(printf %05d $NOTE_SEQ).wav"
    mkdir -p "$dir"
    if [ "$channels" = 1 ]; then
        sox -n $FLOAT -c 1 "$f" "$@" pad "$start"
    else
        local l r
        l=$(awk -v p="$pan" 'BEGIN { printf "%.3f", (p > 0 ? 1 - p : 1) }')
        r=$(awk -v p="$pan" 'BEGIN { printf "%.3f", (p < 0 ? 1 + p : 1) }')
        sox -n $FLOAT -c 1 "$WORK/mono.wav" "$@" pad "$start"
        sox -G "$WORK/mono.wav" -c 2 "$f" remix 1v$l 1v$r
    fi
}

# file DIR START PAN CHANNELS INPUT [EFFECTS...]: places a rendered file.
place() {
    local dir=$1 start=$2 pan=$3 channels=$4 input=$5
    shift 5
    NOTE_SEQ=$((NOTE_SEQ + 1))
    local f="$dir/$(printf %05d $NOTE_SEQ).wav"
    mkdir -p "$dir"
    if [ "$channels" = 1 ]; then
        sox -G "$input" $FLOAT -c 1 "$f" "$@" pad "$start"
    else
        local l r
        l=$(awk -v p="$pan" 'BEGIN { printf "%.3f", (p > 0 ? 1 - p : 1) }')
        r=$(awk -v p="$pan" 'BEGIN { printf "%.3f", (p < 0 ? 1 + p : 1) }')
        sox -G "$input" $FLOAT -c 1 "$WORK/mono.wav" "$@" pad "$start"
        sox -G "$WORK/mono.wav" -c 2 "$f" remix 1v$l 1v$r
    fi
}

# mixdown DIR OUT: mixes every part of DIR at half level into OUT (float);
# sox -G everywhere keeps headroom, and encode() normalises the result.
mixdown() {
    local dir=$1 out=$2 args=() f
    for f in "$dir"/*.wav; do args+=(-v 0.5 "$f"); done
    if [ ${#args[@]} -eq 3 ]; then
        sox -G "${args[2]}" "$out"
    else
        sox -G -m "${args[@]}" "$out"
    fi
}

# A 1,024-byte ID3v2.3 tag block holding a title frame, then zeros.
tag_block() {
    local title=$1 size=$((${#1} + 1))
    {
        printf 'ID3\003\000\000\000\000\007\166'
        printf 'TIT2'
        printf "\\$(printf %03o $((size >> 24 & 255)))\\$(printf %03o $((size >> 16 & 255)))"
        printf "\\$(printf %03o $((size >> 8 & 255)))\\$(printf %03o $((size & 255)))"
        printf '\000\000\000%s' "$title"
        head -c $((1024 - 10 - 10 - size)) /dev/zero
    } > "$WORK/tag.bin"
}

# encode ID WAV MODE KBPS TAGGED TITLE: finishes a sound: normalises it,
# encodes it and puts the tag block before the frames when asked.
encode() {
    local id=$1 wav=$2 mode=$3 kbps=$4 tagged=$5 title=$6
    local channels=1
    [ "$mode" != m ] && channels=2
    sox -G "$wav" -r $RATE -c $channels -b 16 "$WORK/final.wav" gain -n -1 dither -s
    lame --quiet --noreplaygain -b "$kbps" -m "$mode" --resample 44.1 "$WORK/final.wav" "$WORK/$id.mp3"
    if [ "$tagged" = 1 ]; then
        tag_block "$title"
        cat "$WORK/tag.bin" "$WORK/$id.mp3" > "$OUT/$id.mp3"
    else
        cp "$WORK/$id.mp3" "$OUT/$id.mp3"
    fi
    echo "$id.mp3: $title"
}

# loop_cut IN OUT SECONDS: keeps the second of two passes and fades its ends.
loop_cut() {
    sox -G "$1" "$2" trim "$3" "$3" fade t 0.01 "$3" 0.02
}

# ---------------------------------------------------------------- drums
kick() { part "$1" "$2" "$3" 0 -- synth 0.35 sine 110-40 fade l 0 0.35 0.33 gain "${4:-0}"; }
snare() {
    part "$1" "$2" "$3" 0.1 -- synth 0.2 whitenoise vol 0.3 highpass 800 lowpass 7000 fade l 0 0.2 0.19 gain "${4:--4}"
    part "$1" "$2" "$3" 0.1 -- synth 0.12 sine 190 fade l 0 0.12 0.11 gain "${4:--4}"
}
hat() { part "$1" "$2" "$3" "${5:-0.4}" -- synth 0.06 whitenoise vol 0.3 highpass 7000 fade l 0 0.06 0.055 gain "${4:--14}"; }
shaker() { part "$1" "$2" "$3" "${5:--0.4}" -- synth 0.09 pinknoise vol 0.3 highpass 4000 fade t 0.02 0.09 0.07 gain "${4:--16}"; }
ride() { part "$1" "$2" "$3" 0.5 -- synth 0.5 whitenoise vol 0.3 highpass 5000 bandpass 8000 3000 fade l 0 0.5 0.49 gain "${4:--18}"; }

# --------------------------------------------------------------- voices
# pluck DIR CH START DUR SEMITONES GAIN PAN
pluck() { part "$1" "$2" "$3" "$7" -- synth "$4" pluck "$(hz "$5")" fade t 0 "$4" 0.05 gain "$6"; }
# bell DIR CH START DUR SEMITONES GAIN PAN: sine partials of a small bell.
bell() {
    local f
    f=$(hz "$5")
    part "$1" "$2" "$3" "$7" -- synth "$4" sine "$f" sine mix "$(awk -v f="$f" 'BEGIN{print f*2.76}')" \
        fade l 0.002 "$4" "$4" gain "$6"
}
# marimba DIR CH START SEMITONES GAIN PAN
marimba() {
    local f
    f=$(hz "$4")
    part "$1" "$2" "$3" "$6" -- synth 0.45 sine "$f" sine mix "$(awk -v f="$f" 'BEGIN{print f*4}')" \
        fade l 0.002 0.45 0.44 gain "$5"
}
# epiano DIR CH START DUR SEMITONES GAIN PAN
epiano() {
    local f
    f=$(hz "$5")
    part "$1" "$2" "$3" "$7" -- synth "$4" sine "$f" triangle mix "$(awk -v f="$f" 'BEGIN{print f*2.001}')" \
        tremolo 4.5 20 fade l 0.004 "$4" "$4" gain "$6"
}
# pad DIR CH START DUR SEMITONES GAIN PAN: two detuned saws, soft attack.
pad() {
    local f
    f=$(hz "$5")
    part "$1" "$2" "$3" "$7" -- synth "$4" sawtooth "$f" sawtooth mix "$(awk -v f="$f" 'BEGIN{print f*1.006}')" \
        lowpass 1400 fade h 0.25 "$4" 0.3 gain "$6"
}
# brass DIR CH START DUR SEMITONES GAIN PAN
brass() {
    local f
    f=$(hz "$5")
    part "$1" "$2" "$3" "$7" -- synth "$4" sawtooth "$f" sawtooth mix "$(awk -v f="$f" 'BEGIN{print f*1.003}')" \
        vol 0.5 lowpass 2600 overdrive 6 vol 0.4 fade t 0.03 "$4" 0.08 gain "$6"
}
# bass DIR CH START DUR SEMITONES GAIN
bass() {
    part "$1" "$2" "$3" 0 -- synth "$4" triangle "$(hz "$5")" lowpass 600 fade t 0.005 "$4" 0.05 gain "$6"
}

# drone DIR CH SECONDS SEMITONES GAIN: a soft held root and fifth under a
# whole two-pass bed, so that the loop never falls silent at its ends (the
# decoder would cut a quiet end away and the loop would lose its beat).
drone() {
    local f
    f=$(hz "$4")
    part "$1" "$2" 0 0 -- synth "$3" sine "$f" sine mix "$(awk -v f="$f" 'BEGIN{print f*1.5}')" \
        tremolo 0.5 20 fade t 0.5 "$3" 0 gain "$5"
}

# Chords as semitones from A4.
C=-9 D=-7 E=-5 F=-4 G=-2 A=0 B=2

# ============================================================ one-shots

# 145: jingle, a bright plucked "ta-da" arpeggio ending on a ringing chord.
d="$WORK/145"
t=0
for n in $((C + 12)) $((E + 12)) $((G + 12)) $((C + 24)); do
    pluck "$d" 1 "$t" 1.6 "$n" -2 0
    bell "$d" 1 "$t" 1.0 $((n + 12)) -16 0
    t=$(awk -v t="$t" 'BEGIN{print t + 0.11}')
done
for n in $((C + 12)) $((E + 12)) $((G + 12)); do epiano "$d" 1 0.55 1.5 "$n" -6 0; done
mixdown "$d" "$WORK/145.wav"
sox -G "$WORK/145.wav" "$WORK/145r.wav" reverb 35 50 60
encode 145 "$WORK/145r.wav" m 96 1 "Jingle: ta-da"

# 151: correct answer, two quick rising bell strokes and a sparkle.
d="$WORK/151"
bell "$d" 1 0 2.2 $((E + 24)) -3 0
bell "$d" 1 0.16 2.6 $((B + 24)) -3 0
for i in 0 1 2 3 4 5; do
    bell "$d" 1 "$(awk -v i=$i 'BEGIN{print 0.3 + i * 0.045}')" 0.8 $((E + 24 + i * 2)) -16 0
done
mixdown "$d" "$WORK/151.wav"
sox -G "$WORK/151.wav" "$WORK/151r.wav" reverb 30 50 50 trim 0 1.8 fade t 0 1.8 0.3
encode 151 "$WORK/151r.wav" m 96 1 "Correct answer chime"

# 150: announcement chime, "ding-dong".
d="$WORK/150"
bell "$d" 1 0 1.1 $((E + 12)) -2 0
bell "$d" 1 0.42 0.8 $((C + 12)) -2 0
mixdown "$d" "$WORK/150.wav"
sox -G "$WORK/150.wav" "$WORK/150r.wav" reverb 40 50 70 trim 0 1.2 fade t 0 1.2 0.15
encode 150 "$WORK/150r.wav" m 96 1 "Chime: ding-dong"

# 144: station sting, three brass stabs and a chord, with a spoken tag.
d="$WORK/144"
for s in 0 0.18 0.36; do
    for n in $G $((B)) $((D + 12)); do brass "$d" 1 "$s" 0.14 "$n" -6 0; done
done
for n in $C $E $G $((C + 12)); do brass "$d" 1 0.6 1.4 "$n" -6 0; done
kick "$d" 1 0 -2
kick "$d" 1 0.6 -2
espeak-ng -v en-us+m3 -s 150 -p 40 -w "$WORK/onair22.wav" "On air!"
sox -G "$WORK/onair22.wav" -r $RATE "$WORK/onair.wav" gain -n -3
place "$d" 0.75 0 1 "$WORK/onair.wav"
mixdown "$d" "$WORK/144.wav"
sox -G "$WORK/144.wav" "$WORK/144r.wav" reverb 30 50 60 trim 0 2.5 fade t 0 2.5 0.4
encode 144 "$WORK/144r.wav" m 96 1 "Sting: On air"

# 146: applause of a studio audience, wide stereo. Each side is its own
# crowd: clap strokes at random (about 110 a second at full swell), each a
# burst of noise decaying in about 10 ms, under a swell and a fade.
clap_crowd() {
    awk -v seed="$1" -v rate=$RATE -v len=6.4 'BEGIN {
        srand(seed)
        print "; Sample Rate " rate
        print "; Channels 1"
        n = int(len * rate); env = 0; decay = exp(-1 / (0.009 * rate))
        for (i = 0; i < n; i++) {
            t = i / rate
            swell = (t < 0.35) ? t / 0.35 : (t > 3.6 ? exp(-(t - 3.6) * 1.6) : 1)
            if (rand() < 110 * swell / rate) env += 0.4 + rand() * 0.6
            env *= decay
            printf "%.6f %.5f\n", t, (rand() * 2 - 1) * env * 0.2
        }
    }'
}
clap_crowd 11 > "$WORK/clapL.dat"
clap_crowd 23 > "$WORK/clapR.dat"
sox -G "$WORK/clapL.dat" $FLOAT "$WORK/clapL.wav" highpass 600 equalizer 1600 1.2q 6 lowpass 9000
sox -G "$WORK/clapR.dat" $FLOAT "$WORK/clapR.wav" highpass 600 equalizer 1900 1.2q 6 lowpass 9000
sox -G -M "$WORK/clapL.wav" "$WORK/clapR.wav" "$WORK/146.wav" reverb 45 50 90 60 0 0 fade t 0 6.4 1.2
encode 146 "$WORK/146.wav" j 96 1 "Applause"

# 149: audience laughter: many speakers laughing at different pitches and
# speeds, starting one after another, in a room.
d="$WORK/149"
voices=(m1 m3 m5 m7 f1 f2 f3 f4 f5 m2 m4 f2 m6 f3)
texts=("ha ha ha ha ha ha ha haa ha ha" "ha ha ha ha ha ha ha" "ho ho ho ho ho ho ho" "hee hee hee hee hee hee"
    "ha ha ha haa ha ha ha ha" "hah hah hah hah hah hah" "ha ha haa ha ha haa" "he he he he he he he he"
    "ha ha ha ha ha ha" "hoh hoh hoh hoh hoh" "ha ha ha ha haa ha" "hee hee hee hee" "ha ha ha ha ha" "he he he haa")
for i in "${!voices[@]}"; do
    p=$((30 + (i * 37) % 60))
    s=$((160 + (i * 29) % 80))
    espeak-ng -v "en-us+${voices[$i]}" -p $p -s $s -g 2 -w "$WORK/laugh$i.wav" "${texts[$i]}"
    start=$(awk -v i=$i 'BEGIN{print (i * 0.37) % 2.4}')
    pan=$(awk -v i=$i 'BEGIN{print ((i * 7) % 11) / 5.5 - 1}')
    place "$d" "$start" "$pan" 1 "$WORK/laugh$i.wav" rate $RATE tremolo $((5 + i % 4)) 30 gain -n -6
done
mixdown "$d" "$WORK/149m.wav"
sox "$WORK/149m.wav" "$WORK/149.wav" vol 0.5 highpass 150 chorus 0.6 0.9 50 0.4 0.25 2 -t reverb 55 50 90 \
    trim 0 5.6 fade t 0.05 5.6 1.8
encode 149 "$WORK/149.wav" m 96 1 "Audience laughter"

# 160: air horn, a bright dissonant blast that bends up into pitch.
d="$WORK/160"
for f in 415 440 554 660; do
    part "$d" 1 0 0 -- synth 0.95 sawtooth "$(awk -v f=$f 'BEGIN{print f*0.94}')"-"$f" overdrive 12 \
        vol 0.4 lowpass 3500 fade t 0.02 0.95 0.12 gain -8
done
mixdown "$d" "$WORK/160.wav"
encode 160 "$WORK/160.wav" m 96 0 "Air horn"

# 189: wrong-answer buzzer: two beating low square waves, cut off hard.
d="$WORK/189"
part "$d" 1 0 0 -- synth 0.9 square 110 overdrive 8 vol 0.4 lowpass 3000 fade t 0.005 0.9 0.03 gain -6
part "$d" 1 0 0 -- synth 0.9 square 116.5 overdrive 8 vol 0.4 lowpass 3000 fade t 0.005 0.9 0.03 gain -6
mixdown "$d" "$WORK/189.wav"
sox -G "$WORK/189.wav" "$WORK/189p.wav" pad 0 0.3
encode 189 "$WORK/189p.wav" m 96 0 "Buzzer"

# 190: whoosh: bands of noise swelling one after another, low to high.
d="$WORK/190"
i=0
for band in 250 500 1000 2000 4000 7000; do
    s=$(awk -v i=$i 'BEGIN{print i * 0.06}')
    part "$d" 1 "$s" 0 -- synth 0.35 pinknoise vol 0.3 bandpass $band $((band / 2)) fade h 0.17 0.35 0.18 gain -2
    i=$((i + 1))
done
mixdown "$d" "$WORK/190.wav"
encode 190 "$WORK/190.wav" m 96 0 "Whoosh"

# 193: rimshot, "ba-dum-tss": snare, low tom, then a splashing cymbal.
d="$WORK/193"
snare "$d" 1 0 -2
part "$d" 1 0.17 0 -- synth 0.4 sine 150-90 fade l 0 0.4 0.38 gain 0
part "$d" 1 0.17 0 -- synth 0.08 whitenoise vol 0.3 lowpass 1500 fade l 0 0.08 0.07 gain -10
part "$d" 1 0.42 0 -- synth 1.55 whitenoise vol 0.3 highpass 4500 equalizer 9000 1q 4 fade q 0 1.55 1.5 gain -3
part "$d" 1 0.42 0 -- synth 0.1 sine 200 fade l 0 0.1 0.09 gain -6
mixdown "$d" "$WORK/193.wav"
encode 193 "$WORK/193.wav" m 96 0 "Rimshot"

# 206: sad trombone, "wah wah wah waaah" down by semitones.
d="$WORK/206"
t=0
for n in -14 -15 -16; do
    part "$d" 1 "$t" 0 -- synth 0.5 sawtooth "$(hz $n)" lowpass 900 tremolo 2 70 fade h 0.06 0.5 0.12 gain -4
    t=$(awk -v t=$t 'BEGIN{print t + 0.55}')
done
part "$d" 1 1.65 0 -- synth 1.25 sawtooth "$(hz -17)" vol 0.4 lowpass 900 tremolo 5.5 35 bend 0.7,-60,0.5 fade h 0.06 1.25 0.5 gain -4
mixdown "$d" "$WORK/206m.wav"
sox -G "$WORK/206m.wav" "$WORK/206.wav" reverb 20 50 40
encode 206 "$WORK/206.wav" m 96 1 "Sad trombone"

# 201: boing, a wobbling spring.
d="$WORK/201"
part "$d" 1 0 0 -- synth 0.36 sine 520-160 tremolo 26 70 fade q 0.002 0.36 0.3 gain -1
mixdown "$d" "$WORK/201.wav"
encode 201 "$WORK/201.wav" m 96 0 "Boing"

# 198: drum roll rising to a cymbal crash and a bass drum hit.
awk -v rate=$RATE 'BEGIN {
    srand(5)
    print "; Sample Rate " rate
    print "; Channels 1"
    n = int(3.75 * rate); env = 0; decay = exp(-1 / (0.025 * rate)); next_hit = 0
    for (i = 0; i < n; i++) {
        t = i / rate
        if (t >= next_hit) { env += 0.35 + 0.65 * (t / 3.75); next_hit = t + 1 / 26 + (rand() - 0.5) * 0.006 }
        env *= decay
        printf "%.6f %.5f\n", t, (rand() * 2 - 1) * env * 0.15
    }
}' > "$WORK/roll.dat"
d="$WORK/198"
place "$d" 0 0 1 "$WORK/roll.dat" highpass 400 lowpass 8000 equalizer 2500 1q 4
part "$d" 1 3.75 0 -- synth 1.15 whitenoise vol 0.3 highpass 3000 equalizer 6000 1q 5 fade l 0 1.15 1.14 gain -2
kick "$d" 1 3.75 2
snare "$d" 1 3.75 0
mixdown "$d" "$WORK/198m.wav"
sox -G "$WORK/198m.wav" "$WORK/198.wav" reverb 25 50 60 trim 0 4.9
encode 198 "$WORK/198.wav" m 96 1 "Drum roll"

# 195: fanfare, "ta-ta-ta-taaa" and a held major chord.
d="$WORK/195"
t=0
for s in 0 0.16 0.32; do
    for n in $G $((D + 12)); do brass "$d" 1 "$s" 0.13 "$n" -5 0; done
done
for n in $C $G $((E + 12)) $((C + 12)); do brass "$d" 1 0.5 0.9 "$n" -6 0; done
for n in $F $A $((C + 12)) $((F + 12)); do brass "$d" 1 1.45 0.35 "$n" -6 0; done
for n in $C $E $G $((C + 12)) $((E + 12)); do brass "$d" 1 1.85 2.6 "$n" -7 0; done
kick "$d" 1 0.5 0
kick "$d" 1 1.85 0
part "$d" 1 1.85 0 -- synth 2.4 whitenoise vol 0.3 highpass 4000 fade l 0 2.4 2.38 gain -10
mixdown "$d" "$WORK/195m.wav"
sox -G "$WORK/195m.wav" "$WORK/195.wav" reverb 40 50 80 trim 0 4.8 fade t 0 4.8 0.6
encode 195 "$WORK/195.wav" m 96 1 "Fanfare"

# ================================================================= beds

# 147: a clock ticking, tick and tock, for thinking (0.6 s loop).
d="$WORK/147"
for pass in 0 0.6; do
    part "$d" 1 "$pass" 0 -- synth 0.05 sine 2200 sine mix 3300 fade l 0 0.05 0.049 gain -2
    part "$d" 1 "$(awk -v p=$pass 'BEGIN{print p+0.3}')" 0 -- synth 0.05 sine 1650 sine mix 2500 fade l 0 0.05 0.049 gain -4
done
part "$d" 1 0 0 -- synth 1.2 brownnoise vol 0.3 lowpass 300 gain -34
mixdown "$d" "$WORK/147m.wav"
loop_cut "$WORK/147m.wav" "$WORK/147.wav" 0.6
encode 147 "$WORK/147.wav" m 96 0 "Bed: clock"

# 185: easy talk bed: electric piano chords, soft bass, shaker (6 s,
# 120 beats a minute).
d="$WORK/185"
for pass in 0 6; do
    i=0
    for chord in "$C $E $G $B" "$A $C $E $G" "$F $A $C $E"; do
        base=$(awk -v p=$pass -v i=$i 'BEGIN{print p + i * 2}')
        for n in $chord; do epiano "$d" 2 "$base" 2.2 "$n" -10 "$(awk -v n=$n 'BEGIN{print (n % 5) / 6}')"; done
        for b in 0 1 1.5; do
            root=$(echo $chord | cut -d' ' -f1)
            bass "$d" 2 "$(awk -v x=$base -v b=$b 'BEGIN{print x + b}')" 0.45 $((root - 24)) -6
        done
        i=$((i + 1))
    done
    for k in $(seq 0 23); do
        shaker "$d" 2 "$(awk -v p=$pass -v k=$k 'BEGIN{print p + k * 0.25}')" $(( k % 2 == 0 ? -14 : -19 )) 0.5
    done
done
drone "$d" 2 12.5 $((C - 24)) -16
mixdown "$d" "$WORK/185m.wav"
loop_cut "$WORK/185m.wav" "$WORK/185.wav" 6
encode 185 "$WORK/185.wav" s 128 1 "Bed: easy talk"

# 186: news bed: a pulsing synth over a low pad (10 s, 96 beats a minute).
d="$WORK/186"
for pass in 0 10; do
    for k in $(seq 0 31); do
        n=$((k % 8 == 6 ? D : (k % 8 == 7 ? E : A)))
        pluck "$d" 2 "$(awk -v p=$pass -v k=$k 'BEGIN{print p + k * 0.3125}')" 0.3 $((n - 12)) -8 "$( [ $((k % 2)) = 0 ] && echo -0.3 || echo 0.3)"
    done
    for c in 0 1; do
        base=$(awk -v p=$pass -v c=$c 'BEGIN{print p + c * 5}')
        if [ $c = 0 ]; then notes="$((A - 24)) $((E - 12)) $A"; else notes="$((F - 24)) $((C - 12)) $F"; fi
        for n in $notes; do pad "$d" 2 "$base" 5.2 "$n" -14 "$(awk -v n=$n 'BEGIN{print (n % 3) / 4}')"; done
    done
    for k in $(seq 0 15); do kick "$d" 2 "$(awk -v p=$pass -v k=$k 'BEGIN{print p + k * 0.625}')" -6; done
done
mixdown "$d" "$WORK/186m.wav"
loop_cut "$WORK/186m.wav" "$WORK/186.wav" 10
encode 186 "$WORK/186.wav" j 96 1 "Bed: news"

# 184: quiz thinking music: a plucked minor arpeggio over ticking (16 s).
d="$WORK/184"
for pass in 0 16; do
    k=0
    for chord in "$A $C $E" "$D $F $A" "$B $D $F" "$E $((G + 1)) $B"; do
        for rep in 0 1; do
            for step in 0 1 2 3 4 5 6 7; do
                set -- $chord
                case $step in 0 | 4) n=$1 ;; 1 | 5) n=$2 ;; 2 | 6) n=$3 ;; *) n=$(($2 + 12)) ;; esac
                t=$(awk -v p=$pass -v k=$k 'BEGIN{print p + k * 0.25}')
                pluck "$d" 1 "$t" 0.5 "$n" -6 0
                [ $((step % 2)) = 0 ] && part "$d" 1 "$t" 0 -- synth 0.03 sine 2500 fade l 0 0.03 0.029 gain -20
                k=$((k + 1))
            done
            bass "$d" 1 "$(awk -v p=$pass -v k=$k 'BEGIN{print p + (k - 8) * 0.25}')" 1.9 $(($1 - 24)) -8
        done
    done
done
mixdown "$d" "$WORK/184m.wav"
loop_cut "$WORK/184m.wav" "$WORK/184.wav" 16
encode 184 "$WORK/184.wav" m 96 1 "Bed: quiz thinking"

# 200: upbeat pop bed: drums, bass line and chord stabs (8 s, 120 a minute).
d="$WORK/200"
for pass in 0 8; do
    for beat in $(seq 0 15); do
        t=$(awk -v p=$pass -v b=$beat 'BEGIN{print p + b * 0.5}')
        kick "$d" 2 "$t" -2
        [ $((beat % 2)) = 1 ] && snare "$d" 2 "$t" -4
        hat "$d" 2 "$t" -14 0.4
        hat "$d" 2 "$(awk -v t=$t 'BEGIN{print t + 0.25}')" -18 0.4
    done
    i=0
    for chord in "$C $E $G" "$G $B $D" "$A $C $E" "$F $A $C"; do
        set -- $chord
        base=$(awk -v p=$pass -v i=$i 'BEGIN{print p + i * 2}')
        for off in 0 0.75 1.5; do
            for n in "$@"; do
                epiano "$d" 2 "$(awk -v b=$base -v o=$off 'BEGIN{print b + o}')" 0.35 $((n + 12)) -12 "$(awk -v n=$n 'BEGIN{print (n % 4) / 5 - 0.3}')"
            done
        done
        for q in 0 1 2 3; do
            bass "$d" 2 "$(awk -v b=$base -v q=$q 'BEGIN{print b + q * 0.5}')" 0.4 $(($1 - 24 + (q == 2 ? 7 : 0))) -4
        done
        i=$((i + 1))
    done
done
drone "$d" 2 16.5 $((C - 24)) -18
mixdown "$d" "$WORK/200m.wav"
loop_cut "$WORK/200m.wav" "$WORK/200.wav" 8
encode 200 "$WORK/200.wav" s 128 1 "Bed: upbeat"

# 205: ambient pad: two slow chords drifting across the stereo field
# (6.4 s).
d="$WORK/205"
for pass in 0 6.4; do
    for c in 0 1; do
        base=$(awk -v p=$pass -v c=$c 'BEGIN{print p + c * 3.2}')
        if [ $c = 0 ]; then notes="$((D - 12)) $F $A $((C + 12))"; else notes="$((B - 24)) $D $F $A"; fi
        for n in $notes; do pad "$d" 2 "$base" 3.6 "$n" -12 "$(awk -v n=$n 'BEGIN{print ((n + 30) % 7) / 3.5 - 1}')"; done
        bell "$d" 2 "$(awk -v b=$base 'BEGIN{print b + 1.6}')" 1.5 $((A + 12)) -22 0.6
    done
done
mixdown "$d" "$WORK/205m.wav"
sox -G "$WORK/205m.wav" "$WORK/205c.wav" chorus 0.7 0.9 55 0.4 0.25 2 -t
loop_cut "$WORK/205c.wav" "$WORK/205.wav" 6.4
encode 205 "$WORK/205.wav" s 128 1 "Bed: ambient"

# 207: lounge bed: walking bass, swung ride cymbal, soft chords (8 s).
d="$WORK/207"
for pass in 0 8; do
    walk=($((D - 24)) $((F - 24)) $((A - 24)) $((C - 12)) $((G - 24)) $((B - 24)) $((D - 12)) $((F - 12))
        $((C - 24)) $((E - 24)) $((G - 24)) $((B - 24)) $((A - 24)) $((C - 24)) $((E - 24)) $((G - 24)))
    for beat in $(seq 0 15); do
        t=$(awk -v p=$pass -v b=$beat 'BEGIN{print p + b * 0.5}')
        bass "$d" 2 "$t" 0.48 "${walk[$beat]}" -3
        ride "$d" 2 "$t" -16
        [ $((beat % 2)) = 1 ] && ride "$d" 2 "$(awk -v t=$t 'BEGIN{print t + 0.333}')" -20
    done
    i=0
    for chord in "$D $F $A $C" "$G $B $D $F" "$C $E $G $B" "$A $C $E $G"; do
        base=$(awk -v p=$pass -v i=$i 'BEGIN{print p + i * 2 + 0.333}')
        for n in $chord; do epiano "$d" 2 "$base" 1.4 "$n" -11 -0.3; done
        i=$((i + 1))
    done
done
mixdown "$d" "$WORK/207m.wav"
loop_cut "$WORK/207m.wav" "$WORK/207.wav" 8
encode 207 "$WORK/207.wav" s 128 1 "Bed: lounge"

# 208: island bed: a marimba figure over shaker and soft kick (8 s).
d="$WORK/208"
figure=($((C + 12)) $((E + 12)) $((G + 12)) $((E + 12)) $((A + 12)) $((G + 12)) $((E + 12)) $((D + 12)))
for pass in 0 8; do
    for k in $(seq 0 31); do
        t=$(awk -v p=$pass -v k=$k 'BEGIN{print p + k * 0.25}')
        n=${figure[$((k % 8))]}
        [ $k -ge 16 ] && n=$((n - 3))
        marimba "$d" 2 "$t" "$n" -6 "$(awk -v k=$k 'BEGIN{print (k % 4) / 4 - 0.35}')"
        shaker "$d" 2 "$t" $(( k % 2 == 0 ? -15 : -20 )) 0.5
        [ $((k % 4)) = 0 ] && kick "$d" 2 "$t" -8
    done
    for h in 0 1; do
        root=$([ $h = 0 ] && echo $C || echo $A)
        bass "$d" 2 "$(awk -v p=$pass -v h=$h 'BEGIN{print p + h * 4}')" 1.8 $((root - 24)) -6
        bass "$d" 2 "$(awk -v p=$pass -v h=$h 'BEGIN{print p + h * 4 + 2}')" 1.8 $((root - 17)) -6
    done
done
drone "$d" 2 16.5 $((C - 24)) -16
mixdown "$d" "$WORK/208m.wav"
loop_cut "$WORK/208m.wav" "$WORK/208.wav" 8
encode 208 "$WORK/208.wav" s 128 1 "Bed: island"
