# Makes inst/extdata/example.Pitch and example.Formant: the analyses of a
# sound made by a formula (a falling then rising f0, resonances that
# glide, a short pause). Paths are relative to this script. Run:
#   praat --no-pref-files --run tools/analysis-examples.praat
Create Sound from formula: "example", 1, 0, 0.5, 16000,
... "if x < 0.22 or x > 0.28 then 0.6*sin(2*pi*(180*x - 200*x^2 + 260*x^3)) + 0.3*sin(2*pi*(600 + 400*x)*x) + 0.15*sin(2*pi*(2100 - 600*x)*x) else 0 fi"
To Pitch: 0, 75, 400
Save as text file: "../inst/extdata/example.Pitch"
selectObject: "Sound example"
To Formant (burg): 0, 4, 5000, 0.025, 50
Save as text file: "../inst/extdata/example.Formant"
