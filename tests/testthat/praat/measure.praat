# measure.praat: sounds made from formulas, Praat's analyses of them, every
# frame and point of each analysis, and Praat's answers to its queries over
# given intervals.
#
#   praat --no-pref-files --run measure.praat INTERVALS "0 0.5 1"
#
# INTERVALS is a tab-separated table with the columns sound (1 or 2), t1
# and t2. stdout gets several tab-separated tables, each line starting with
# its table's name (the first line of each holds the column names); numbers
# as Praat prints them (exactly), --undefined-- for undefined: pitch,
# formant, intensity, harmonicity (columns file, frame, time and the
# values), pitchtier, intensitytier (file, index, time, value), axes (each
# analysis's file, xmin, xmax, nx, dx, x1) and answers (sound, row of
# INTERVALS, column, Praat's answer), where the columns are named as
# tg_measure() names them (those of tiers with the prefix "pitchtier_" or
# "intensitytier_"). The analyses are named s1.Pitch, s2.Formant, ...
form Measure
  sentence Intervals intervals.tsv
  sentence Proportions 0 0.25 0.5 0.75 1
endform

# Sound 1: an f0 glide with harmonics shaped by a moving resonance, and a
# pause; sound 2: a falling glide with two pauses and a swell.
durations# = {1.0, 0.8}
nsounds = 2
props$# = splitByWhitespace$# (proportions$)
np = size (props$#)
intervals = Read Table from tab-separated file: intervals$
nrows = Get number of rows
appendInfoLine: "pitch", tab$, "file" + tab$ + "frame" + tab$ + "time" + tab$ + "f0" + tab$ + "strength" + tab$ + "intensity"
appendInfoLine: "formant", tab$, "file" + tab$ + "frame" + tab$ + "time" + tab$ + "intensity" + tab$ + "F1" + tab$ + "F2" + tab$ + "F3" + tab$ + "F4" + tab$ + "F5" + tab$ + "B1" + tab$ + "B2" + tab$ + "B3" + tab$ + "B4" + tab$ + "B5"
appendInfoLine: "intensity", tab$, "file" + tab$ + "frame" + tab$ + "time" + tab$ + "intensity"
appendInfoLine: "harmonicity", tab$, "file" + tab$ + "frame" + tab$ + "time" + tab$ + "hnr"
appendInfoLine: "pitchtier", tab$, "file" + tab$ + "index" + tab$ + "time" + tab$ + "f0"
appendInfoLine: "intensitytier", tab$, "file" + tab$ + "index" + tab$ + "time" + tab$ + "intensity"
appendInfoLine: "axes", tab$, "file" + tab$ + "xmin" + tab$ + "xmax" + tab$ + "nx" + tab$ + "dx" + tab$ + "x1"
appendInfoLine: "answers", tab$, "sound" + tab$ + "row" + tab$ + "column" + tab$ + "value"

for isound to nsounds
  dur = durations# [isound]
  if isound = 1
    ph$ = "2*pi*(110*x + 80*x^2)"
    f0$ = "(110 + 160*x)"
    res$ = "(500 + 900*x)"
    gate$ = "(x < 0.42 or x > 0.57)"
    env$ = "1"
  else
    ph$ = "2*pi*(230*x - 70*x^2)"
    f0$ = "(230 - 140*x)"
    res$ = "(1200 - 700*x)"
    gate$ = "((x > 0.05 and x < 0.3) or x > 0.36) and (x < 0.6 or x > 0.63)"
    env$ = "(0.2 + 0.8*sin(pi*x/0.8))"
  endif
  formula$ = "0"
  for k to 14
    formula$ = formula$ + " + sin(" + string$ (k) + "*" + ph$ + ") / (1 + ((" + string$ (k) + "*" + f0$ + " - " + res$ + ")/200)^2)"
  endfor
  formula$ = "if " + gate$ + " then " + env$ + " * (" + formula$ + ") / 4 else 0 fi"
  sound = Create Sound from formula: "s" + string$ (isound), 1, 0, dur, 16000, formula$
  pitch = To Pitch: 0, 75, 600
  selectObject: sound
  formant = To Formant (burg): 0, 5, 5500, 0.025, 50
  selectObject: sound
  intensity = To Intensity: 100, 0, "yes"
  selectObject: sound
  harmonicity = To Harmonicity (cc): 0.01, 75, 0.1, 1
  selectObject: pitch
  pitchtier = Down to PitchTier
  selectObject: intensity
  intensitytier = Down to IntensityTier
  # the analyses as files, beside the table of intervals
  folder$ = replace_regex$ (intervals$, "[^/]*$", "", 1)
  name$ = folder$ + "s" + string$ (isound)
  selectObject: pitch
  Save as text file: name$ + ".Pitch"
  selectObject: formant
  Save as short text file: name$ + ".Formant"
  selectObject: intensity
  Save as binary file: name$ + ".Intensity"
  selectObject: harmonicity
  Save as text file: name$ + ".Harmonicity"
  selectObject: pitchtier
  Save as binary file: name$ + ".PitchTier"
  selectObject: intensitytier
  Save as short text file: name$ + ".IntensityTier"

  # Frames and points, as the analyses hold them
  selectObject: pitch
  n = Get number of frames
  candidates = Tabulate candidates
  n_candidates = Get number of rows
  @axes: "Pitch", pitch
  row = 1
  for i to n
    selectObject: pitch
    t = Get time from frame number: i
    f = Get value in frame: i, "Hertz"
    # the first candidate of each frame comes first
    strength = Object_'candidates'[row, "strength"]
    while row <= n_candidates and Object_'candidates'[row, "frame"] = i
      row += 1
    endwhile
    appendInfoLine: "pitch", tab$, "s" + string$ (isound) + ".Pitch" + tab$ + string$ (i) + tab$ + string$ (t) + tab$ + string$ (f) + tab$ + string$ (strength) + tab$ + "--undefined--"
  endfor
  selectObject: formant
  table = Down to Table: "yes", "yes", 17, "yes", 17, "yes", 17, "yes"
  @axes: "Formant", formant
  for i to n
    selectObject: formant
    t = Get time from frame number: i
    line$ = "s" + string$ (isound) + ".Formant" + tab$ + string$ (i) + tab$ + string$ (t) + tab$ + string$ (Object_'table'[i, "intensity"])
    for k to 5
      line$ = line$ + tab$ + string$ (Object_'table'[i, "F" + string$ (k) + "(Hz)"])
    endfor
    for k to 5
      line$ = line$ + tab$ + string$ (Object_'table'[i, "B" + string$ (k) + "(Hz)"])
    endfor
    appendInfoLine: "formant", tab$, line$
  endfor
  @axes: "Intensity", intensity
  for i to n
    selectObject: intensity
    t = Get time from frame number: i
    v = Get value in frame: i
    appendInfoLine: "intensity", tab$, "s" + string$ (isound) + ".Intensity" + tab$ + string$ (i) + tab$ + string$ (t) + tab$ + string$ (v)
  endfor
  @axes: "Harmonicity", harmonicity
  for i to n
    selectObject: harmonicity
    t = Get time from frame number: i
    v = Get value in frame: i
    appendInfoLine: "harmonicity", tab$, "s" + string$ (isound) + ".Harmonicity" + tab$ + string$ (i) + tab$ + string$ (t) + tab$ + string$ (v)
  endfor
  selectObject: pitchtier
  n = Get number of points
  for i to n
    t = Get time from index: i
    v = Get value at index: i
    appendInfoLine: "pitchtier", tab$, "s" + string$ (isound) + ".PitchTier" + tab$ + string$ (i) + tab$ + string$ (t) + tab$ + string$ (v)
  endfor
  selectObject: intensitytier
  n = Get number of points
  for i to n
    t = Get time from index: i
    v = Get value at index: i
    appendInfoLine: "intensitytier", tab$, "s" + string$ (isound) + ".IntensityTier" + tab$ + string$ (i) + tab$ + string$ (t) + tab$ + string$ (v)
  endfor

  # Praat's answers for each interval of this sound
  for row to nrows
    selectObject: intervals
    if Object_'intervals'[row, "sound"] = isound
      t1 = Object_'intervals'[row, "t1"]
      t2 = Object_'intervals'[row, "t2"]
      selectObject: pitch
      for ip to np
        p$ = props$# [ip]
        t = t1 + number (p$) * (t2 - t1)
        v = Get value at time: t, "Hertz", "linear"
        @answer: "f0_at_" + p$, v
      endfor
      v = Get mean: t1, t2, "Hertz"
      @answer: "f0_mean", v
      v = Get minimum: t1, t2, "Hertz", "none"
      @answer: "f0_min", v
      v = Get maximum: t1, t2, "Hertz", "none"
      @answer: "f0_max", v
      v = Get standard deviation: t1, t2, "Hertz"
      @answer: "f0_sd", v
      v = Get quantile: t1, t2, 0.5, "Hertz"
      @answer: "f0_median", v
      selectObject: formant
      for k to 5
        k$ = string$ (k)
        for ip to np
          p$ = props$# [ip]
          t = t1 + number (p$) * (t2 - t1)
          v = Get value at time: k, t, "hertz", "linear"
          @answer: "F" + k$ + "_at_" + p$, v
          v = Get bandwidth at time: k, t, "hertz", "linear"
          @answer: "B" + k$ + "_at_" + p$, v
        endfor
        v = Get mean: k, t1, t2, "hertz"
        @answer: "F" + k$ + "_mean", v
        v = Get minimum: k, t1, t2, "hertz", "none"
        @answer: "F" + k$ + "_min", v
        v = Get maximum: k, t1, t2, "hertz", "none"
        @answer: "F" + k$ + "_max", v
        v = Get standard deviation: k, t1, t2, "hertz"
        @answer: "F" + k$ + "_sd", v
        v = Get quantile: k, t1, t2, "hertz", 0.5
        @answer: "F" + k$ + "_median", v
        v = Get quantile of bandwidth: k, t1, t2, "hertz", 0.5
        @answer: "B" + k$ + "_median", v
      endfor
      selectObject: intensity
      for ip to np
        p$ = props$# [ip]
        t = t1 + number (p$) * (t2 - t1)
        v = Get value at time: t, "linear"
        @answer: "intensity_at_" + p$, v
      endfor
      v = Get mean: t1, t2, "energy"
      @answer: "intensity_mean", v
      v = Get minimum: t1, t2, "none"
      @answer: "intensity_min", v
      v = Get maximum: t1, t2, "none"
      @answer: "intensity_max", v
      v = Get standard deviation: t1, t2
      @answer: "intensity_sd", v
      v = Get quantile: t1, t2, 0.5
      @answer: "intensity_median", v
      selectObject: harmonicity
      for ip to np
        p$ = props$# [ip]
        t = t1 + number (p$) * (t2 - t1)
        v = Get value at time: t, "linear"
        @answer: "hnr_at_" + p$, v
      endfor
      v = Get mean: t1, t2
      @answer: "hnr_mean", v
      v = Get minimum: t1, t2, "none"
      @answer: "hnr_min", v
      v = Get maximum: t1, t2, "none"
      @answer: "hnr_max", v
      v = Get standard deviation: t1, t2
      @answer: "hnr_sd", v
      selectObject: pitchtier
      for ip to np
        p$ = props$# [ip]
        t = t1 + number (p$) * (t2 - t1)
        v = Get value at time: t
        @answer: "pitchtier_f0_at_" + p$, v
      endfor
      v = Get mean (curve): t1, t2
      @answer: "pitchtier_f0_mean", v
      v = Get standard deviation (curve): t1, t2
      @answer: "pitchtier_f0_sd", v
      selectObject: intensitytier
      for ip to np
        p$ = props$# [ip]
        t = t1 + number (p$) * (t2 - t1)
        v = Get value at time: t
        @answer: "intensitytier_intensity_at_" + p$, v
      endfor
    endif
  endfor
endfor


# One line of axes.tsv for the analysis .object (a class name .class$);
# leaves its number of frames in n.
procedure axes: .class$, .object
  selectObject: .object
  .xmin = Get start time
  .xmax = Get end time
  .dx = Get time step
  .x1 = Get time from frame number: 1
  n = Get number of frames
  appendInfoLine: "axes", tab$, "s" + string$ (isound) + "." + .class$ + tab$ + string$ (.xmin) + tab$ + string$ (.xmax) + tab$ + string$ (n) + tab$ + string$ (.dx) + tab$ + string$ (.x1)
endproc

procedure answer: .column$, .value
  appendInfoLine: "answers", tab$, string$ (isound) + tab$ + string$ (row) + tab$ + .column$ + tab$ + string$ (.value)
endproc
