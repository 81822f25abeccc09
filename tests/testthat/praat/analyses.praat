# Makes sounds from formulas (f0 glides, resonances, a pause), analyses
# them, saves every analysis in the text, short text and binary formats
# (folder/text, folder/short, folder/binary) and writes Praat's answers to
# its own queries on every frame and point to folder/answers.tsv:
#   class, file, frame or point number, time, value(s).
# Formant frames are tabulated to folder/<name>-formant.tsv and Pitch
# candidates to folder/<name>-candidates.tsv.
form Analyses
    sentence folder /tmp
endform
createFolder: folder$ + "/text"
createFolder: folder$ + "/short"
createFolder: folder$ + "/binary"
answers$ = folder$ + "/answers.tsv"
deleteFile: answers$

# a voiced glide, a pause, a second glide; noise through the pause
Create Sound from formula: "one", 1, 0, 0.9, 16000,
... "if x < 0.35 or x > 0.5 then (0.6*sin(2*pi*(110*x + 150*x^2)) + 0.3*sin(2*pi*(650 + 300*x)*x) + 0.2*sin(2*pi*1900*x)) * (1 + 0.5*sin(2*pi*3*x)) else 0.002*randomGauss(0, 1) fi"
Create Sound from formula: "two", 1, 0, 0.6, 11025,
... "if x > 0.1 then 0.5*sin(2*pi*(240*x - 60*x^2)) + 0.25*sin(2*pi*(900 - 200*x)*x) else 0 fi"

for s from 1 to 2
    name$ = if s = 1 then "one" else "two" fi
    selectObject: "Sound " + name$
    To Pitch: 0, 75, 500
    pitch = selected("Pitch")
    selectObject: "Sound " + name$
    To Formant (burg): 0, 5, 5500, 0.025, 50
    formant = selected("Formant")
    selectObject: "Sound " + name$
    To Intensity: 100, 0, "yes"
    intensity = selected("Intensity")
    Down to IntensityTier
    intensityTier = selected("IntensityTier")
    selectObject: "Sound " + name$
    To Harmonicity (cc): 0.01, 75, 0.1, 1
    harmonicity = selected("Harmonicity")
    selectObject: pitch
    Down to PitchTier
    pitchTier = selected("PitchTier")
    selectObject: "Sound " + name$
    plusObject: pitch
    To PointProcess (cc)
    points = selected("PointProcess")
    Create DurationTier: name$, 0, 0.9
    Add point: 0.1, 1.25
    Add point: 0.45, 0.5
    Add point: 1/3, 2
    durationTier = selected("DurationTier")
    Create AmplitudeTier: name$, 0, 0.9
    Add point: 0.2, 0.75
    amplitudeTier = selected("AmplitudeTier")

    objects# = {pitch, formant, intensity, harmonicity, pitchTier, intensityTier, durationTier, amplitudeTier, points}
    classes$# = {"Pitch", "Formant", "Intensity", "Harmonicity", "PitchTier", "IntensityTier", "DurationTier", "AmplitudeTier", "PointProcess"}
    for k from 1 to size (objects#)
        selectObject: objects# [k]
        file$ = name$ + "." + classes$# [k]
        Save as text file: folder$ + "/text/" + file$
        Save as short text file: folder$ + "/short/" + file$
        Save as binary file: folder$ + "/binary/" + file$
    endfor

    selectObject: pitch
    n = Get number of frames
    for i to n
        t = Get time from frame number: i
        v = Get value in frame: i, "Hertz"
        appendFileLine: answers$, "Pitch", tab$, name$, tab$, i, tab$, t, tab$, v
    endfor
    Tabulate candidates
    Save as tab-separated file: folder$ + "/" + name$ + "-candidates.tsv"
    selectObject: formant
    n = Get number of frames
    for i to n
        t = Get time from frame number: i
        appendFileLine: answers$, "Formant", tab$, name$, tab$, i, tab$, t
    endfor
    Down to Table: "yes", "yes", 17, "yes", 17, "yes", 17, "yes"
    Save as tab-separated file: folder$ + "/" + name$ + "-formant.tsv"
    for k from 3 to 4
        selectObject: objects# [k]
        n = Get number of frames
        for i to n
            t = Get time from frame number: i
            v = Get value in frame: i
            appendFileLine: answers$, classes$# [k], tab$, name$, tab$, i, tab$, t, tab$, v
        endfor
    endfor
    for k from 5 to 8
        selectObject: objects# [k]
        n = Get number of points
        for i to n
            t = Get time from index: i
            v = Get value at index: i
            appendFileLine: answers$, classes$# [k], tab$, name$, tab$, i, tab$, t, tab$, v
        endfor
    endfor
    selectObject: points
    n = Get number of points
    for i to n
        t = Get time from index: i
        appendFileLine: answers$, "PointProcess", tab$, name$, tab$, i, tab$, t
    endfor
endfor
